#include "SafeFile.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
struct SafeFileTest : ::testing::Test
{
    juce::TemporaryFile folderFile;
    juce::File dir = folderFile.getFile();

    void SetUp() override { dir.createDirectory(); }
    void TearDown() override { dir.deleteRecursively(); }

    int filesIn (const juce::File& folder) const { return folder.getNumberOfChildFiles (juce::File::findFiles); }
};
} // namespace

// The old file stays whole until the new one is complete and synced; a link is followed and its
// target replaced; the target keeps its permissions.
TEST_F (SafeFileTest, ReplacesTheTargetOnlyWhenComplete)
{
    const auto target = dir.getChildFile ("a.txt");
    target.replaceWithText ("old");
    chmod (target.getFullPathName().toRawUTF8(), 0640);
    {
        SafeFile f (target);
        ASSERT_TRUE (f.ok()) << f.error();
        EXPECT_TRUE (f.write (juce::String ("new")));
        EXPECT_EQ (target.loadFileAsString(), "old");
        EXPECT_EQ (filesIn (dir), 2); // the hidden temporary file beside it
        ASSERT_TRUE (f.commit()) << f.error();
    }
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (filesIn (dir), 1);
    struct stat st {};
    ASSERT_EQ (stat (target.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0640u);

    // Through a link: the target changes, the link stays a link.
    const auto link = dir.getChildFile ("link.txt");
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    {
        SafeFile f (link);
        f.write (juce::String ("through"));
        ASSERT_TRUE (f.commit()) << f.error();
    }
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "through");

    // Not committed: nothing changes and nothing is left.
    {
        SafeFile f (target);
        f.write (juce::String ("abandoned"));
    }
    EXPECT_EQ (target.loadFileAsString(), "through");
    EXPECT_EQ (filesIn (dir), 2);
}

// Every failure names its cause and leaves the target as it was: a folder that is not there, a
// file past the size limit.
TEST_F (SafeFileTest, FailuresNameTheirCauseAndLeaveTheTarget)
{
    {
        SafeFile f (dir.getChildFile ("none/a.txt"));
        EXPECT_FALSE (f.ok());
        EXPECT_FALSE (f.write (juce::String ("x")));
        EXPECT_FALSE (f.commit());
        EXPECT_EQ (f.error(), "no such file or folder");
    }

    // A file past the size limit (lowered for this process while it writes; each test runs in
    // a process of its own).
    const auto target = dir.getChildFile ("big.txt");
    target.replaceWithText ("old");
    {
        rlimit before {};
        getrlimit (RLIMIT_FSIZE, &before);
        const auto handler = signal (SIGXFSZ, SIG_IGN);
        rlimit limit = before;
        limit.rlim_cur = 1000;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
        SafeFile f (target);
        const std::vector<char> bytes (5000, 'x');
        f.write (bytes.data(), bytes.size());
        const bool committed = f.commit();
        setrlimit (RLIMIT_FSIZE, &before);
        signal (SIGXFSZ, handler);
        EXPECT_FALSE (committed);
        EXPECT_EQ (f.error(), "file too large");
    }
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (filesIn (dir), 1);
}

// A full disk: the full device, made here, written through as devices are.
TEST_F (SafeFileTest, AFullDeviceFailsAsAFullDisk)
{
    const auto full = dir.getChildFile ("full");
    if (mknod (full.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 7)) != 0)
        GTEST_SKIP() << "no device node here: mknod needs CAP_MKNOD";
    SafeFile f (full);
    ASSERT_TRUE (f.ok()) << f.error();
    EXPECT_TRUE (f.writesThrough());
    const std::vector<char> bytes (1 << 17, 'x'); // more than the stream holds back
    EXPECT_FALSE (f.write (bytes.data(), bytes.size()));
    EXPECT_FALSE (f.commit());
    EXPECT_EQ (f.error(), "disk full (no space left on the device)");
    full.deleteFile();
}

// New files that never replace anything, named from several threads at once: every name taken
// once, nothing half-written.
TEST_F (SafeFileTest, NewFilesFromManyThreadsNeverShareAName)
{
    constexpr int threads = 4, each = 20;
    std::vector<std::thread> pool;
    std::vector<std::vector<int>> placed (threads);
    for (int t = 0; t < threads; ++t)
        pool.emplace_back ([&, t]
                           {
                               for (int k = 0; k < each; ++k)
                               {
                                   SafeFile f (dir.getChildFile ("n"), SafeFile::Links::keep);
                                   f.write (juce::String (t));
                                   for (int n = 0; n < threads * each; ++n)
                                       if (f.placeNew (dir.getChildFile (juce::String (n))) == SafeFile::Placed::done)
                                       {
                                           placed[(size_t) t].push_back (n);
                                           break;
                                       }
                               }
                           });
    for (auto& t : pool)
        t.join();
    std::set<int> all;
    for (int t = 0; t < threads; ++t)
        for (int n : placed[(size_t) t])
        {
            EXPECT_TRUE (all.insert (n).second) << n;
            EXPECT_EQ (dir.getChildFile (juce::String (n)).loadFileAsString(), juce::String (t));
        }
    EXPECT_EQ (all.size(), (size_t) (threads * each));
    EXPECT_EQ (filesIn (dir), threads * each);
}
