// Whole archives: folders walked for their pictures into the same tree under
// the output directory, lists of names as find and GNU parallel write them,
// runs that resume where an earlier one stopped, and several files at once
// giving the bytes of one at a time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "CliFiles.h"
#include "CliRunner.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

using namespace quillon::test;

namespace {

// Creates each leading part of the path in turn: "/t/in/sub" gives "/t", "/t/in" and then the
// whole, when find returns npos. The search starts one past the last slash, so a leading one
// yields no empty name. Folders that exist already just make mkdir fail, which is ignored.
void MakeDirs(const std::string& path)
{
    std::string sofar;
    for (std::size_t at = 0; at != std::string::npos;) {
        at = path.find('/', at + 1);
        sofar = path.substr(0, at);
        ::mkdir(sofar.c_str(), 0777);
    }
}

// The picture is saved under a plain name with the extension of its format and its bytes are then
// copied to the path, so a test can give it a misleading name or none of the usual extensions. The
// bytes are returned for tests that want to damage them.
std::string Picture(const std::string& path, const char* ext = "png", int width = 6, int height = 4)
{
    TempDir scratch;
    const std::string made = scratch / (std::string("x.") + ext);
    EXPECT_TRUE(SaveImage(MakeNaturalImage(width, height), made)) << path;
    const std::string bytes = ReadFile(made);
    WriteFile(path, bytes);
    return bytes;
}

// Every file below `dir`, as paths relative to it, hidden ones included.
std::vector<std::string> Tree(const std::string& dir, const std::string& prefix = "")
{
    std::vector<std::string> found;
    for (const std::string& name : ListDir(dir)) {
        struct stat st;
        const std::string path = dir + "/" + name;
        // lstat looks at the link and not its target, so a link to a folder is listed as an entry
        // and never entered; a link back up the tree cannot make this recurse for good. Empty
        // folders leave no trace in the result.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            const auto below = Tree(path, prefix + name + "/");
            found.insert(found.end(), below.begin(), below.end());
        } else {
            found.push_back(prefix + name);
        }
    }
    // Sorted on the full relative paths, so expected lists can be written in plain string order
    // whatever order ListDir gives.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

// The output folder lies inside the input folder here, so the walk has to leave it out or "old - 2
// 1.png" would be enlarged again.
TEST(CliArchives, AFolderTreeIsEnlargedIntoTheSameTreeAndOnlyItsPicturesAreTaken)
{
    TempDir dir;
    const std::string in = dir / "in", out = in + "/out", elsewhere = dir / "elsewhere";
    MakeDirs(in + "/sub/deeper");
    MakeDirs(in + "/.git");
    MakeDirs(out);
    MakeDirs(elsewhere);
    Picture(in + "/a.png");
    Picture(in + "/photo.dat", "jpg"); // a picture whatever its name
    WriteFile(in + "/notes.png", "not a picture, whatever its name\n");
    // Comment lines alone: the toolkit's PNM probe recurses once a line.
    std::string comments;
    for (int i = 0; i < 60000; ++i)
        comments += "#\n";
    WriteFile(in + "/comments.txt", comments);
    // Forty bytes cover the PNG signature and the header chunk (8 + 25) but no complete image
    // data: enough to be recognised, too little to be decoded. It is the one file that is reported
    // as failed.
    WriteFile(in + "/cut.png", Picture(dir / "whole.png").substr(0, 40)); // a picture, but broken
    Picture(in + "/.hidden.png");
    Picture(in + "/.a - 2 1.png.quillon-Ab3xYz"); // an interrupted save's temporary file
    Picture(in + "/.git/d.png");
    Picture(in + "/sub/b.bmp", "bmp");
    Picture(in + "/sub/deeper/c.png");
    Picture(out + "/old - 2 1.png"); // an earlier output, inside the tree
    Picture(elsewhere + "/e.png");
    ASSERT_EQ(::mkfifo((in + "/pipe.png").c_str(), 0666), 0);
    // A link to a file counts as a picture of its own and gives "link - 2 1.png". The three links
    // to folders that follow are the three counted in the message below.
    ASSERT_EQ(::symlink("a.png", (in + "/link.png").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (in + "/link to sub").c_str()), 0);
    ASSERT_EQ(::symlink("..", (in + "/sub/up").c_str()), 0);
    ASSERT_EQ(::symlink("../elsewhere", (in + "/elsewhere").c_str()), 0);

    CliRun run;
    run.args = {"--recursive", "--output-dir", out, in};
    run.deadlineSeconds = 60; // a FIFO opened for reading would block for good
    const CliResult r = RunCli(run);
    ASSERT_FALSE(r.timedOut);
    // One broken picture makes the exit code 1 although the other five were written; notes.png and
    // comments.txt count neither as pictures nor as failures.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, out + "/a - 2 1.png\n" + out + "/link - 2 1.png\n" + out +
                         "/photo - 2 1.png\n" + out + "/sub/b - 2 1.bmp\n" + out +
                         "/sub/deeper/c - 2 1.png\n");
    EXPECT_EQ(r.err, "quillon-cli: '" + in +
                         "': 3 links to folders not followed (give --follow-links to follow them)\n"
                         "The file was not processed:\n\n" +
                         in + "/cut.png - Could not load file.\n");
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"a - 2 1.png", "link - 2 1.png", "old - 2 1.png",
                                                   "photo - 2 1.png", "sub/b - 2 1.bmp",
                                                   "sub/deeper/c - 2 1.png"}));
    // The 6 by 4 picture doubled, which shows the file holds the enlarged picture and not a copy.
    EXPECT_EQ(LoadImage(out + "/sub/deeper/c - 2 1.png").GetSize(), wxSize(12, 8));

    // Following links adds the folder found only through one; the others are
    // already in the tree, and the link back up would never end.
    ASSERT_EQ(::rename(out.c_str(), (dir / "first run").c_str()), 0);
    // A fresh target outside the tree, and the earlier output moved out of it by the rename, leave
    // the input as it was apart from the "out" folder. The expected list differs from the first
    // run's by elsewhere/e, and lacks the old output.
    TempDir target;
    run.args = {"--recursive", "--follow-links", "--quiet", "--output-dir", target.Path(), in};
    const CliResult followed = RunCli(run);
    ASSERT_FALSE(followed.timedOut);
    EXPECT_EQ(followed.exitCode, 1);
    EXPECT_EQ(
        Tree(target.Path()),
        (std::vector<std::string>{"a - 2 1.png", "elsewhere/e - 2 1.png", "link - 2 1.png",
                                  "photo - 2 1.png", "sub/b - 2 1.bmp", "sub/deeper/c - 2 1.png"}));
}

TEST(CliArchives, WithoutRecursiveAFolderGivesItsOwnPicturesAndSaysWhatItLeftOut)
{
    TempDir dir;
    const std::string in = dir / "in", out = dir / "out";
    MakeDirs(in + "/sub");
    MakeDirs(dir / "empty");
    MakeDirs(out);
    Picture(in + "/a.png");
    Picture(in + "/sub/b.png");

    // Neither the sub-folder left out nor the folder without pictures is an error: both are only
    // mentioned on standard error and the exit code stays 0.
    const CliResult r = RunCli({"--output-dir", out, in, dir / "empty"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, out + "/a - 2 1.png\n");
    EXPECT_EQ(r.err, "quillon-cli: '" + in +
                         "': 1 sub-folder left out (give --recursive to take them too)\n"
                         "quillon-cli: '" +
                         dir / "empty" + "': no pictures found\n");
    EXPECT_EQ(Tree(out), std::vector<std::string>{"a - 2 1.png"});

    // The output directory itself is no folder to take pictures from: its
    // outputs would be enlarged again by the next run.
    const CliResult same = RunCli({"--recursive", "--output-dir", in, in});
    // Refused as a usage error before anything is written, as the unchanged tree below confirms.
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.err, "quillon-cli: '" + in +
                            "' is the output directory; choose another with '--output-dir' "
                            "(try 'quillon-cli --help')\n");
    EXPECT_EQ(Tree(in), (std::vector<std::string>{"a.png", "sub/b.png"}));
}

TEST(CliArchives, AListOfNamesKeepsTheTreeBelowTheBaseFolder)
{
    TempDir dir;
    const std::string in = dir / "in", out = dir / "out";
    MakeDirs(in + "/2019/summer");
    MakeDirs(out);
    Picture(in + "/top.png");
    Picture(in + "/2019/summer/beach.jpg", "jpg");
    Picture(in + "/2019/two\nlines.png");
    Picture(dir / "outside.png");

    // Both cases name the same files, except that only the NUL-ended list can carry the name with
    // a newline in it. The input doubles as the mark of that case when the expected tree is built.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
    } const cases[] = {
        {"lines in a file, relative to the working directory",
         {"--files-from", dir / "list.txt"},
         ""},
        {"NUL-ended on standard input, as find -print0 writes them",
         {"--files-from", "-", "-0"},
         std::string("in/top.png") + '\0' + "in/2019/summer/beach.jpg" + '\0' +
             "in/2019/two\nlines.png" + '\0' + "outside.png" + '\0'},
    };
    // The empty line must be passed over: the run reports one failure, for outside.png, and none
    // for an empty name.
    WriteFile(dir / "list.txt", "in/top.png\nin/2019/summer/beach.jpg\n\noutside.png\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir target;
        CliRun run;
        run.args = {"--quiet", "--base", "in", "--output-dir", target.Path()};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        run.input = c.input;
        // The listed names and the base folder are both relative, so they resolve only from here.
        // With "in" as the base, "in/2019/summer/beach.jpg" lands in "2019/summer" below the
        // target.
        run.workingDir = dir.Path();
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "The file was not processed:\n\n"
                         "outside.png - Not in the folder given with --base.\n");
        std::vector<std::string> expected = {"2019/summer/beach - 2 1.jpg", "top - 2 1.png"};
        // Inserted second to keep Tree's order: "2019/summer" sorts before "2019/two", and both
        // before "top".
        if (!c.input.empty())
            expected.insert(expected.begin() + 1, "2019/two\nlines - 2 1.png");
        EXPECT_EQ(Tree(target.Path()), expected);
    }
}

TEST(CliArchives, ARepeatedRunWithSkipDoneDoesOnlyWhatIsLeft)
{
    TempDir dir;
    const std::string in = dir / "in", out = dir / "out", report = dir / "report.json";
    MakeDirs(in + "/sub");
    MakeDirs(out);
    for (const char* name : {"a.png", "b.png", "sub/c.png", "sub/d.png"})
        Picture(in + "/" + name, "png", 5, 3);
    const std::vector<std::string> args = {"--recursive",  "--skip-done", "--report", report,
                                           "--output-dir", out,           in};

    const CliResult first = RunCli(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(Lines(first.out).size(), 4u);
    // Kept to show later that the skipped output was not touched.
    const std::string bOutput = ReadFile(out + "/b - 2 1.png");

    // One output lost, one replaced by another picture; the rest is done.
    ASSERT_EQ(::remove((out + "/a - 2 1.png").c_str()), 0);
    // At 4 by 4 this cannot be the doubled 5 by 3 source, which would be 10 by 6. The next run
    // must neither accept nor overwrite it, so it writes "c - 2 2.png" beside it.
    Picture(out + "/sub/c - 2 1.png", "png", 4, 4);
    ::truncate(report.c_str(), 0);
    const CliResult second = RunCli(args);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out, out + "/a - 2 1.png\n" + out + "/sub/c - 2 2.png\n");
    EXPECT_EQ(second.err, "quillon-cli: 2 skipped, already done\n");
    EXPECT_EQ(ReadFile(out + "/b - 2 1.png"), bOutput);
    // The report was emptied between the runs, so these four lines belong to the second run alone,
    // one for each input, skipped ones included.
    const std::vector<std::string> lines = Lines(ReadFile(report));
    ASSERT_EQ(lines.size(), 4u);
    // In the order a, b, sub/c, sub/d: the lost and the replaced output are written, the two
    // intact ones skipped.
    const char* const statuses[] = {"written", "skipped", "written", "skipped"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NE(lines[i].find(std::string("\"status\":\"") + statuses[i] + "\""),
                  std::string::npos)
            << lines[i];
    EXPECT_NE(lines[1].find("\"output\":\"" + out + "/b - 2 1.png\""), std::string::npos)
        << lines[1];
    // A skipped picture still reports the size of its output, twice 5 by 3.
    EXPECT_TRUE(lines[1].ends_with("\"width\":10,\"height\":6}")) << lines[1];

    // Nothing is left: a third run writes nothing, and exits 0. The replaced
    // output is still not taken for one, nor is it in the way of the one
    // after it.
    const CliResult third = RunCli(args);
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_EQ(third.out, "");
    // All four count as done, sub/c through its second output.
    EXPECT_EQ(third.err, "quillon-cli: 4 skipped, already done\n");
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"a - 2 1.png", "b - 2 1.png", "sub/c - 2 1.png",
                                                   "sub/c - 2 2.png", "sub/d - 2 1.png"}));
    EXPECT_EQ(LoadImage(out + "/sub/c - 2 1.png").GetSize(), wxSize(4, 4)) << "replaced";
}

TEST(CliArchives, SeveralJobsWriteTheSameBytesAsOneAtATime)
{
    TempDir dir;
    const std::string in = dir / "in";
    MakeDirs(in);
    // Formats and shapes are mixed, down to a single pixel, so that the jobs differ in length and
    // may finish in another order than they started.
    Picture(in + "/a.png", "png", 40, 30);
    Picture(in + "/b.jpg", "jpg", 33, 17);
    Picture(in + "/c.bmp", "bmp", 8, 50);
    Picture(in + "/d.tif", "tif", 21, 21);
    Picture(in + "/e.ppm", "ppm", 64, 3);
    Picture(in + "/f.png", "png", 1, 1);

    std::map<std::string, std::string> outputs[2];
    const char* const jobs[] = {"1", "3"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(std::string("--jobs ") + jobs[k]);
        TempDir target;
        const CliResult r =
            RunCli({"--jobs", jobs[k], "--factor", "4", "--output-dir", target.Path(), in});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Lines(r.out).size(), 6u);
        // The key is the path without the target folder, which differs between the two runs. The
        // files are read inside the loop because each target belongs to one pass only.
        for (const std::string& line : Lines(r.out))
            outputs[k][line.substr(target.Path().size())] = ReadFile(line);
    }
    ASSERT_EQ(outputs[0].size(), 6u);
    for (const auto& [name, bytes] : outputs[0]) {
        ASSERT_EQ(outputs[1].count(name), 1u) << name;
        // Compared as a plain truth value, so a mismatch prints the name and not two whole binary
        // files.
        EXPECT_TRUE(outputs[1].at(name) == bytes) << name << " differs";
    }
}
