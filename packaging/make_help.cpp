// Builds the help pages the debugger's Help command shows: each Markdown page of docs/ as an HTML page,
// links between the pages pointing at their HTML pages, headings named so a link's #fragment finds
// them, and the pictures the pages show copied beside them under the same relative paths.
// Usage: q8_make_help OUTPUT_FOLDER PAGE.md... (writes OUTPUT_FOLDER/PAGE.html for each page).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <cstdio>
#include <vector>

namespace {

// Pictures wider than this (in pixels) are shown at this width.
constexpr int shown_picture_width = 860;

void warn(const QString& text) {
    std::fprintf(stderr, "q8_make_help: %s\n", qPrintable(text));
}

// The name a heading is linked by in the Markdown pages: lower case, punctuation dropped, spaces as
// hyphens ("The program q8board" is #the-program-q8board).
QString heading_name(const QString& heading) {
    QString name;
    for (QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == '-' || c == '_') {
            name += c;
        } else if (c == ' ') {
            name += '-';
        }
    }
    return name;
}

bool is_relative_link(const QString& href) {
    const QUrl url(href);
    return url.isRelative() && !href.startsWith('#') && !href.startsWith('/');
}

// One page being converted: the pages that exist (by file name) decide which links stay links.
class page_converter {
public:
    page_converter(QString source, const QSet<QString>& pages, QString output)
        : source_(std::move(source)), pages_(pages), output_(std::move(output)) {}

    bool convert() {
        QFile file(source_);
        if (!file.open(QIODevice::ReadOnly)) {
            warn(QString("cannot read %1: %2").arg(source_, file.errorString()));
            return false;
        }
        QTextDocument document;
        // The pages are read at length: a size above the window's small default.
        document.setDefaultFont(QFont("Sans Serif", 11));
        document.setMarkdown(QString::fromUtf8(file.readAll()), QTextDocument::MarkdownDialectGitHub);
        name_headings(document);
        rewrite_links(document);
        if (!copy_images(document)) {
            return false;
        }
        const QString html = QFileInfo(source_).completeBaseName() + ".html";
        QSaveFile page(QDir(output_).filePath(html));
        const QByteArray text = document.toHtml().toUtf8();
        if (!page.open(QIODevice::WriteOnly) || page.write(text) != text.size() || !page.commit()) {
            warn(QString("cannot write %1: %2").arg(page.fileName(), page.errorString()));
            return false;
        }
        return true;
    }

private:
    // The first heading is the page's title; every heading gets its name as an anchor.
    void name_headings(QTextDocument& document) {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            if (block.blockFormat().headingLevel() == 0 || block.text().isEmpty()) {
                continue;
            }
            if (document.metaInformation(QTextDocument::DocumentTitle).isEmpty()) {
                document.setMetaInformation(QTextDocument::DocumentTitle, block.text());
            }
            // On the first character only: one anchor per heading, whatever spans it holds.
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            QTextCharFormat named;
            named.setAnchor(true);
            named.setAnchorNames({heading_name(block.text())});
            cursor.mergeCharFormat(named);
        }
    }

    // "page.md#part" becomes "page.html#part" when the page is among those built; a link to a page that
    // is not is left as plain text (and said), so the help never leads nowhere.
    void rewrite_links(QTextDocument& document) {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            std::vector<QTextFragment> links;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isAnchor() &&
                    !it.fragment().charFormat().anchorHref().isEmpty()) {
                    links.push_back(it.fragment());
                }
            }
            for (const QTextFragment& link : links) {
                const QString href = link.charFormat().anchorHref();
                if (!is_relative_link(href)) {
                    continue;
                }
                const QString target = href.section('#', 0, 0);
                const QString fragment = href.contains('#') ? "#" + href.section('#', 1) : QString();
                QTextCursor cursor(&document);
                cursor.setPosition(link.position());
                cursor.setPosition(link.position() + link.length(), QTextCursor::KeepAnchor);
                QTextCharFormat format = link.charFormat();
                if (target.endsWith(".md") && !target.contains('/') && pages_.contains(target)) {
                    format.setAnchorHref(target.left(target.size() - 3) + ".html" + fragment);
                } else {
                    warn(QString("%1 links %2, which is not among the pages: left as text")
                             .arg(QFileInfo(source_).fileName(), href));
                    format.setAnchor(false);
                    format.setAnchorHref(QString());
                    format.clearForeground();
                    format.setFontUnderline(false);
                }
                cursor.setCharFormat(format);
            }
        }
    }

    // The pictures are copied under the same relative path, so the page finds them beside it as the
    // Markdown page finds them beside itself (the install lays docs/ out the same way). A screenshot
    // wider than a help window is shown narrower, so the text beside it needs no sideways scrolling.
    bool copy_images(QTextDocument& document) {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.charFormat().isImageFormat()) {
                    continue;
                }
                QTextImageFormat format = fragment.charFormat().toImageFormat();
                const QString name = format.name();
                if (!is_relative_link(name) || name.contains("..")) {
                    warn(QString("%1 shows %2, which is not a picture beside it").arg(source_, name));
                    return false;
                }
                const QString from = QFileInfo(source_).dir().filePath(name);
                const QString to = QDir(output_).filePath(name);
                if (!QFileInfo::exists(from)) {
                    warn(QString("%1 shows %2, which does not exist").arg(source_, name));
                    return false;
                }
                if (!copy_file(from, to)) {
                    warn(QString("cannot copy %1 to %2").arg(from, to));
                    return false;
                }
                if (const QSize size = QImageReader(from).size(); size.width() > shown_picture_width) {
                    format.setWidth(shown_picture_width);
                    format.setHeight(qRound(qreal(size.height()) * shown_picture_width / size.width()));
                    QTextCursor cursor(&document);
                    cursor.setPosition(fragment.position());
                    cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                    cursor.setCharFormat(format);
                }
            }
        }
        return true;
    }

    static bool copy_file(const QString& from, const QString& to) {
        QFile source(from);
        if (!QDir().mkpath(QFileInfo(to).path()) || !source.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QByteArray bytes = source.readAll();
        QSaveFile copy(to);
        return copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size() && copy.commit();
    }

    QString source_;
    const QSet<QString>& pages_;
    QString output_;
};

} // namespace

int main(int argc, char** argv) {
    // Fonts and text layout need a GUI application; no display is needed to build pages.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: q8_make_help OUTPUT_FOLDER PAGE.md...\n");
        return 2;
    }
    const QString output = arguments[1];
    if (!QDir().mkpath(output)) {
        warn(QString("cannot make the folder %1").arg(output));
        return 1;
    }
    QSet<QString> pages;
    for (qsizetype index = 2; index < arguments.size(); ++index) {
        pages.insert(QFileInfo(arguments[index]).fileName());
    }
    bool written = true;
    for (qsizetype index = 2; index < arguments.size(); ++index) {
        written = page_converter(arguments[index], pages, output).convert() && written;
    }
    return written ? 0 : 1;
}
