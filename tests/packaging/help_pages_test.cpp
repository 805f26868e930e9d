// The help pages built from docs/ into the build tree's share/doc/q8tools (where the Help command looks):
// every page there, every link and picture in them found; and the tool that builds them, on small pages
// of its own: links between pages rewritten, a link to a page that is not there left as text, a missing
// picture refused without a page left half written.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Q8_BINARY_DIR is a string literal macro, joined to the rest of the path at compile time.
const QString built_folder = Q8_BINARY_DIR "/share/doc/q8tools";

// Returns an empty string when the file cannot be opened, so a missing page reaches the caller as
// empty text to check.
QString read_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Makes the parent folders first, so a path such as pictures/dot.png in a fresh temporary folder
// can be written; true only when every byte was written.
bool write_text(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Collects capture group 1 of every match, in the order the matches occur in the text.
QStringList captures(const QString& text, const QString& pattern) {
    QStringList found;
    auto matches = QRegularExpression(pattern).globalMatch(text);
    while (matches.hasNext()) {
        found.append(matches.next().captured(1));
    }
    return found;
}

// status stays -1 when the tool did not finish or did not exit normally, a value no test expects
// as an exit code.
struct tool_run {
    int status = -1;
    QString errors;
};

// The output folder comes first on the command line, then the Markdown pages; the tool gets 60 s,
// and only a normal exit fills in the exit code and the error stream.
tool_run make_help(const QString& output, const QStringList& pages) {
    QProcess tool;
    tool.start(MAKE_HELP_PROGRAM, QStringList{output} + pages);
    tool_run run;
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit) {
        return run;
    }
    run.status = tool.exitCode();
    run.errors = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

} // namespace

TEST(HelpPages, EveryPageOfDocsIsBuiltAndItsLinksAndPicturesAreFound) {
    const QStringList sources = QDir(Q8_SOURCE_DIR "/docs").entryList({"*.md"}, QDir::Files);
    ASSERT_FALSE(sources.isEmpty());
    for (const QString& source : sources) {
        // completeBaseName drops only the last suffix, so commands.md must have become
        // commands.html.
        EXPECT_TRUE(QFileInfo::exists(built_folder + "/" + QFileInfo(source).completeBaseName() + ".html"))
            << source.toStdString();
    }
    const QStringList pages = QDir(built_folder).entryList({"*.html"}, QDir::Files);
    int links = 0;
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        const QString text = read_text(built_folder + "/" + page);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(".md\"")) << "a link still names a Markdown page";
        // Web and mail links are skipped; the rest are split at '#', and an href with nothing
        // before '#' points into the page itself, so "#x" on flash.html looks for an anchor named
        // x in flash.html.
        for (const QString& href : captures(text, R"re(<a href="([^"]*)")re")) {
            if (href.startsWith("http://") || href.startsWith("https://") || href.startsWith("mailto:")) {
                continue;
            }
            const QString file = href.section('#', 0, 0);
            const QString fragment = href.section('#', 1);
            const QString target = file.isEmpty() ? page : file;
            ASSERT_TRUE(QFileInfo::exists(built_folder + "/" + target)) << href.toStdString();
            if (!fragment.isEmpty()) {
                EXPECT_TRUE(read_text(built_folder + "/" + target).contains("<a name=\"" + fragment + "\""))
                    << href.toStdString();
            }
            ++links;
        }
        for (const QString& picture : captures(text, R"re(<img src="([^"]*)")re")) {
            EXPECT_TRUE(QFileInfo(built_folder + "/" + picture).isFile()) << picture.toStdString();
        }
    }
    // At least 20 local links over all pages, so the checks above cannot pass on pages that lost
    // their links.
    EXPECT_GE(links, 20);
    // The entry page leads to the pages a user of the window needs.
    const QStringList entry_links =
        captures(read_text(built_folder + "/nimbrel.html"), R"re(<a href="([^"#]*))re");
    for (const char* page : {"commands.html", "flash.html", "remote-boards.html", "file-formats.html",
                             "editors.html", "nimbrel-data-windows.html"}) {
        EXPECT_TRUE(entry_links.contains(page)) << page;
    }
}

TEST(HelpPages, LinksBetweenPagesBecomeHtmlAndALinkToAMissingPageBecomesText) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString docs = work.filePath("docs");
    // Links to second.md with and without a fragment, to a page that does not exist, to one
    // outside docs and to the web, plus one picture.
    ASSERT_TRUE(write_text(docs + "/first.md",
                           "# First page\n\n"
                           "See [the second](second.md), [its part](second.md#a-part-of-it), "
                           "[nowhere](missing.md), [up](../README.md) and "
                           "[the web](https://example.org/).\n\n"
                           "![A picture](pictures/dot.png)\n"));
    ASSERT_TRUE(
        write_text(docs + "/second.md",
                   "# Second\n\n## A part of it (`code`)\n\nBack to [first](first.md#first-page).\n"));
    ASSERT_TRUE(write_text(docs + "/pictures/dot.png", "not really a picture, copied as it is"));
    const QString out = work.filePath("out");

    const tool_run run = make_help(out, {docs + "/first.md", docs + "/second.md"});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    const QString first = read_text(out + "/first.html");
    const QString second = read_text(out + "/second.html");
    // missing.md and ../README.md leave no link, and the web link keeps its address unchanged.
    EXPECT_EQ(captures(first, R"re(<a href="([^"]*)")re"),
              (QStringList{"second.html", "second.html#a-part-of-it", "https://example.org/"}));
    EXPECT_EQ(captures(second, R"re(<a href="([^"]*)")re"), QStringList{"first.html#first-page"});
    // Anchors come from headings: "Second" gives second, and "A part of it (`code`)" gives
    // a-part-of-it-code, lower case, spaces as hyphens, brackets and backticks dropped.
    EXPECT_EQ(captures(second, R"re(<a name="([^"]*)")re"), (QStringList{"second", "a-part-of-it-code"}));
    EXPECT_TRUE(second.contains("<title>Second</title>"));
    // The links that lead nowhere keep their words and are named on the error stream.
    EXPECT_TRUE(first.contains("nowhere"));
    EXPECT_TRUE(run.errors.contains("first.md links missing.md")) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("first.md links ../README.md")) << run.errors.toStdString();
    // The picture sits beside the page as beside the Markdown page.
    EXPECT_EQ(captures(first, R"re(<img src="([^"]*)")re"), QStringList{"pictures/dot.png"});
    // The picture is copied byte for byte, not read as an image.
    EXPECT_EQ(read_text(out + "/pictures/dot.png"), "not really a picture, copied as it is");
}

TEST(HelpPages, APageThatCannotBeBuiltLeavesNoPageAndFails) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(write_text(work.filePath("good.md"), "# Good\n"));
    ASSERT_TRUE(write_text(work.filePath("picture.md"), "# Picture\n\n![gone](gone.png)\n"));
    struct row {
        QString page;
        QString said;
    };
    // unreadable.md is never written, so the tool cannot read it.
    const row rows[] = {
        {"picture.md", "picture.md shows gone.png, which does not exist"},
        {"unreadable.md", "cannot read"},
    };
    for (const row& expected : rows) {
        SCOPED_TRACE(expected.page.toStdString());
        // Each row gets its own output folder, named after the bad page, so one row's leftovers
        // cannot pass or fail another.
        const QString out = work.filePath("out-" + QFileInfo(expected.page).completeBaseName());
        const tool_run run = make_help(out, {work.filePath("good.md"), work.filePath(expected.page)});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.errors.contains(expected.said)) << run.errors.toStdString();
        // The tool exits 1 and writes no page for the bad source, yet good.html is built; listing
        // hidden files too would catch a leftover temporary file.
        EXPECT_FALSE(QFileInfo::exists(out + "/" + QFileInfo(expected.page).completeBaseName() + ".html"));
        // Nothing half written beside the pages that were built.
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"good.html"});
    }
}
