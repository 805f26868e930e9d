// Draws the nimbrel icon at the sizes of the desktop's icon theme: a chip with a listing on it, the
// program counter's arrow and a breakpoint mark, as the debugger's listing window shows them.
// Usage: q8_make_icons OUTPUT_FOLDER (writes OUTPUT_FOLDER/<n>x<n>/apps/nimbrel.png).
#include "frontend/app_icon.h"

#include <QDir>
#include <QImage>
#include <QSaveFile>
#include <QString>

#include <cstdio>

namespace {

bool write_icon(const QString& folder, int size) {
    const QImage image = nimbrel::nimbrel_icon_image(size);
    const QString apps = QString("%1/%2x%2/apps").arg(folder).arg(size);
    if (!QDir().mkpath(apps)) {
        return false;
    }
    // Written whole or not at all, so a build stopped halfway leaves no broken icon behind.
    QSaveFile file(apps + "/nimbrel.png");
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: q8_make_icons OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        if (!write_icon(folder, size)) {
            std::fprintf(stderr, "q8_make_icons: cannot write the %dx%d icon under %s\n", size, size,
                         argv[1]);
            return 1;
        }
    }
    return 0;
}
