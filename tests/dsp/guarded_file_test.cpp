// The guarded reader of user-named files: only regular files are opened, never one that blocks or
// never ends, and never more than the cap is read, whatever size the file claims; a file that is
// there but may not be read says so, apart from a missing one.
#include "dsp/GuardedFile.h"
#include "support/unreadable_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
class GuardedFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/gt_guarded_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::system(("chmod -R u+rwx '" + dir_ + "'; rm -rf '" + dir_ + "'").c_str());
    }
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string dir_;
};

TEST_F(GuardedFileTest, OpensOnlyRegularFilesWithinTheCap)
{
    const std::string small = write("small.bin", std::string(100, 'x'));
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string linkToZero = dir_ + "/zero.vtsp";
    ASSERT_EQ(::symlink("/dev/zero", linkToZero.c_str()), 0);
    const std::string linkToSmall = dir_ + "/small.link";
    ASSERT_EQ(::symlink(small.c_str(), linkToSmall.c_str()), 0);
    const std::string unreadable = gt::test::unreadableFile(dir_);
    ASSERT_FALSE(unreadable.empty()) << "no unreadable file to be had";
    const std::string closedFolder = dir_ + "/closed";
    ASSERT_EQ(::mkdir(closedFolder.c_str(), 0700), 0);
    write("closed/inside.wav", "x");
    ::chmod(closedFolder.c_str(), 0);
    const bool foldersStayClosed = ::access((closedFolder + "/inside.wav").c_str(), F_OK) != 0;
    using S = GuardedFile::Status;
    const struct
    {
        std::string path;
        std::int64_t cap;
        S expected;
    } cases[] = {
        {unreadable, 100, S::unreadable},
        // A process that may enter any folder (root) sees this file as readable.
        {closedFolder + "/inside.wav", 100, foldersStayClosed ? S::unreadable : S::opened},
        {dir_ + "/small.bin/below", 100, S::notFound},
        {small, 100, S::opened},
        {small, 99, S::tooLarge},
        {linkToSmall, 100, S::opened},
        {dir_ + "/missing", 100, S::notFound},
        {dir_, 100, S::notRegularFile},
        {fifo, 100, S::notRegularFile},
        {"/dev/zero", 100, S::notRegularFile},
        {linkToZero, 100, S::notRegularFile},
        {"", 100, S::notFound},
    };
    for (const auto& c : cases)
    {
        // A FIFO opened for reading would wait for a writer: run each open where a hang shows.
        auto result = std::async(std::launch::async,
                                 [&c]
                                 {
                                     GuardedFile f;
                                     return f.open(c.path.c_str(), c.cap);
                                 });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        {
            const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); // releases the blocked open
            if (w >= 0)
                ::close(w);
            FAIL() << c.path << " blocked";
        }
        EXPECT_EQ(result.get(), c.expected) << c.path;
    }
}

TEST_F(GuardedFileTest, ReadsTheWholeFileAndNothingPastTheCap)
{
    std::string bytes(5000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    const std::string path = write("data.bin", bytes);
    std::vector<char> out;
    ASSERT_TRUE(GuardedFile::readFile(path.c_str(), 5000, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), bytes);
    EXPECT_FALSE(GuardedFile::readFile(path.c_str(), 4999, out));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(GuardedFile::readFile(write("empty.bin", "").c_str(), 10, out));
    EXPECT_TRUE(out.empty());

    // A file that grows after it was opened is read to one byte past the cap and refused.
    GuardedFile f;
    ASSERT_EQ(f.open(path.c_str(), 6000), GuardedFile::Status::opened);
    {
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << std::string(100000, 'y');
    }
    EXPECT_FALSE(f.readAll(out));
    EXPECT_TRUE(out.empty());
}

TEST_F(GuardedFileTest, StablePathKeepsTheOpenedFileWhenTheNameMoves)
{
    const std::string path = write("ir.wav", "first");
    GuardedFile f;
    ASSERT_EQ(f.open(path.c_str(), 100), GuardedFile::Status::opened);
    // The name now leads to a FIFO; the open file is still the regular one.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string stable = f.stablePath();
    EXPECT_NE(stable, path);
    std::ifstream in(stable, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "first");
}
} // namespace

namespace
{
int seamPipe = -1;
// Runs in the saving child: says where its temporary file is, then waits to be killed.
void reportAndWait(const char* temporary)
{
    const std::string line = std::string(temporary) + "\n";
    if (::write(seamPipe, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        ::_exit(3);
    for (;;)
        ::pause();
}
} // namespace

// A save killed between its write and its rename leaves its temporary file; the next save of that
// name removes it, and only it: a running process's temporary, names of another form and other
// files' temporaries stay.
TEST_F(GuardedFileTest, TheNextSaveRemovesTheTemporaryOfASaveKilledBeforeItsRename)
{
    const std::string name = "GlimmerhausenTessaryn.settings";
    const std::string target = write(name, "old");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(fds[0]);
        seamPipe = fds[1];
        GuardedFile::beforeRenameForTesting = reportAndWait;
        const std::string bytes(85000, 'k');
        GuardedFile::writeFile(target.c_str(), bytes.data(), bytes.size(), GuardedFile::Replace::always);
        ::_exit(2);
    }
    ::close(fds[1]);
    std::string reported;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        reported += c;
    ::close(fds[0]);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string stale = dir_ + "/." + name + ".part-" + std::to_string(child) + "-0";
    ASSERT_EQ(reported, stale);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(stale.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 85000);

    const std::string dead = std::to_string(child);
    const std::string kept[] = {
        "." + name + ".part-" + std::to_string(::getppid()) + "-7", // a running process's save
        "." + name + ".part-" + std::to_string(::getpid()) + "-9",  // this process's own
        "." + name + ".part-" + dead + "-x",
        "." + name + ".part-" + dead + "-",
        "." + name + ".part-" + dead,
        name + ".part-" + dead + "-0",
        ".Other.settings.part-" + dead + "-0",
        "." + name + ".part-" + dead + "-0x",
    };
    for (const auto& k : kept)
        write(k, "keep");
    const std::string folder = dir_ + "/." + name + ".part-" + dead + "-1";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);

    ASSERT_EQ(GuardedFile::writeFile(target.c_str(), "new", 3, GuardedFile::Replace::always), 0);
    EXPECT_NE(::stat(stale.c_str(), &info), 0) << "the killed save's temporary file is still there";
    for (const auto& k : kept)
        EXPECT_EQ(::stat((dir_ + "/" + k).c_str(), &info), 0) << k;
    EXPECT_EQ(::stat(folder.c_str(), &info), 0);
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
}
