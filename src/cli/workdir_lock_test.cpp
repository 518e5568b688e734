/*
 * Tests the folder lock with real processes, since its removal at exit, on a signal and after a
 * fork can only be seen from outside the process that took it. A child takes the lock and checks
 * its own view, then the parent reads the wait status and looks at what is left on disk. The
 * children return a different code from 10 up for each failed check, so the reported exit status
 * tells which one it was. Settings such as json_mode are changed in the child only and end with
 * it.
 */
#include "cli/workdir_lock.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/test_support.h"

namespace {

// Every case runs in a fresh folder holding .quillbay, and takes the lock
// only in forked children, so the test process never holds it.
class WorkdirLock : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test_work_dir_enter("qb-lock-test", &dir, &old_cwd));
        ASSERT_EQ(mkdir(".quillbay", 0755), 0);
    }
    void TearDown() override {
        ASSERT_EQ(test_work_dir_leave(dir, old_cwd), 0);
    }
    static bool lock_exists() { return access(".quillbay/lock", F_OK) == 0; }

    std::string dir;
    std::string old_cwd;
};

// Runs body in a child; the child ends with exit() so exit handlers run.
int in_child(const std::function<int()> &body) {
    // The child ends with exit, which flushes stdio; output still buffered at the fork would then
    // be printed by both processes.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // This is the raw wait status, to be taken apart with WIFEXITED and WIFSIGNALED. A plain 0
    // means a normal exit with code 0.
    return status;
}

TEST_F(WorkdirLock, WritesPidAndIsRemovedAtExit) {
    int status = in_child([] {
        if (workdir_lock() != 0) return 10;
        struct stat st;
        if (stat(".quillbay/lock", &st) != 0 || (st.st_mode & 0777) != 0644) return 11;
        auto content = read_file(".quillbay/lock");
        if (!content || *content != std::to_string(getpid()) + "\n") return 12;
        if (workdir_lock_held() != 1) return 13;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Checked after the child has been waited for, so it is the child's exit handler that removed
    // the file.
    EXPECT_FALSE(lock_exists());
}

TEST_F(WorkdirLock, HeldLockIsReportedAndLeftAlone) {
    // The content names no process started here. The mere presence of the file is enough for a
    // refusal.
    ASSERT_EQ(write_file_atomic(".quillbay/lock", std::string_view("4242\n")), 0);
    int status = in_child([] {
        json_mode = true;
        if (workdir_lock() != 2) return 10;
        if (diag_list.size() != 1) return 11;
        const char *want =
            ".quillbay/lock exists: another quillbay command is using this directory.\n"
            "  If no other quillbay command is running, delete .quillbay/lock and try again.";
        if (diag_list[0].message != want) return 12;
        // After a refusal the child must not count as holder, or its exit handler would delete the
        // other run's file. The parent then compares the content to see that it was left alone.
        return workdir_lock_held() == 0 ? 0 : 13;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(".quillbay/lock").value_or(""), "4242\n");
}

TEST_F(WorkdirLock, MissingFolderIsCannotCreate) {
    // Taking the lock does not create .quillbay; without the folder it fails with the system's
    // message.
    ASSERT_EQ(rmdir(".quillbay"), 0);
    int status = in_child([] {
        json_mode = true;
        if (workdir_lock() != 2) return 10;
        return diag_list.size() == 1 &&
                       diag_list[0].message == "cannot create .quillbay/lock: No such file or directory"
                   ? 0
                   : 11;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(WorkdirLock, SignalRemovesLockAndEndsBySignal) {
    for (int signo : {SIGINT, SIGTERM}) {
        int status = in_child([signo] {
            if (workdir_lock() != 0) return 10;
            // raise returns only if the signal did not end the process, so code 11 means that the
            // handler failed to pass it on.
            raise(signo);
            return 11;
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signo;
        EXPECT_EQ(WTERMSIG(status), signo);
        EXPECT_FALSE(lock_exists()) << "signal " << signo;
    }
}

TEST_F(WorkdirLock, ForkedChildNeverRemovesParentsLock) {
    // A forked child inherits the exit handler, the signal handlers and the variables that say the
    // lock is held. Only the recorded process id tells it that the lock is not its own.
    int status = in_child([] {
        if (workdir_lock() != 0) return 10;
        // The grandchild runs the exit handlers and then a signal handler.
        if (in_child([] { return 0; }) != 0) return 11;
        if (!lock_exists()) return 12;
        int sig = in_child([] {
            raise(SIGTERM);
            return 0;
        });
        if (!WIFSIGNALED(sig) || WTERMSIG(sig) != SIGTERM) return 13;
        if (!lock_exists()) return 14;
        // The children changed their own copies of the variables, so the holder can still release
        // the lock itself.
        workdir_unlock();
        return lock_exists() ? 15 : 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(WorkdirLock, UnlockAfterChangingFolderRemovesTheRightFile) {
    int status = in_child([] {
        if (workdir_lock() != 0) return 10;
        if (mkdir("elsewhere", 0755) != 0 || mkdir("elsewhere/.quillbay", 0755) != 0) return 11;
        // A second lock file that a removal by relative path would hit after the chdir below.
        int fd = open("elsewhere/.quillbay/lock", O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return 12;
        close(fd);
        if (chdir("elsewhere") != 0) return 13;
        workdir_unlock();
        return access(".quillbay/lock", F_OK) == 0 ? 0 : 14;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The test process never changed folder, so this looks at the original .quillbay.
    EXPECT_FALSE(lock_exists());
}

// The project folder is renamed while a command holds the lock, and a new
// run starts in a new folder of the old name: the lock goes from the
// renamed folder, at exit or on a signal, and the new run's lock stays.
TEST_F(WorkdirLock, RenamedFolderLosesItsOwnLockOnly) {
    const std::string moved = dir + "-moved";
    for (bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "signal" : "exit");
        int status = in_child([&] {
            if (workdir_lock() != 0) return 10;
            if (rename(dir.c_str(), moved.c_str()) != 0) return 11;
            // The child's working folder moves along with the rename, so the new folder of the old
            // name has to be reached through the absolute path in dir.
            if (mkdir_parents(dir + "/.quillbay") != 0) return 12;
            if (write_file_atomic(dir + "/.quillbay/lock", std::string_view("4242\n")) != 0) return 13;
            if (by_signal) raise(SIGTERM);
            return 0;
        });
        if (by_signal)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(access((moved + "/.quillbay/lock").c_str(), F_OK), -1);
        EXPECT_EQ(read_file(dir + "/.quillbay/lock").value_or(""), "4242\n");
        // Back to one folder of that name for the next round and TearDown.
        ASSERT_EQ(test_temp_dir_remove(dir), 0);
        ASSERT_EQ(rename(moved.c_str(), dir.c_str()), 0);
    }
}

TEST_F(WorkdirLock, LinkAtQuillbayIsRefused) {
    ASSERT_EQ(rmdir(".quillbay"), 0);
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    // The link leads to a real folder, so a lock that followed it would succeed and leave
    // elsewhere/lock, which the last check rules out.
    ASSERT_EQ(symlink("elsewhere", ".quillbay"), 0);
    int status = in_child([] {
        json_mode = true;
        if (workdir_lock() != 2) return 10;
        return diag_list.size() == 1 && diag_list[0].message == "cannot use .quillbay: it is a symbolic link" ? 0 : 11;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(access("elsewhere/lock", F_OK), -1);
}

// Many processes released at the same instant: exactly one gets the lock,
// and every other one is refused while it is held.
TEST_F(WorkdirLock, RacingProcessesNeverBothGetIt) {
    const int racers = 16;
    for (int round = 0; round < 20; round++) {
        // The start pipe is the gate, results carries one byte from each racer, and finish keeps
        // the racers alive until all have answered.
        int start[2], results[2], finish[2];
        ASSERT_EQ(pipe(start), 0);
        ASSERT_EQ(pipe(results), 0);
        ASSERT_EQ(pipe(finish), 0);
        std::vector<pid_t> pids;
        for (int i = 0; i < racers; i++) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // A read reports the end of a pipe only when every write end is closed. A child
                // that kept its inherited copies would keep itself and the others waiting forever.
                close(start[1]);
                close(results[0]);
                close(finish[1]);
                char c;
                while (read(start[0], &c, 1) > 0) {
                }
                json_mode = true;
                char got = workdir_lock() == 0 ? 'y' : 'n';
                if (write(results[1], &got, 1) != 1) _exit(3);
                // The winner holds the lock until everyone has answered. If it left sooner, a slow
                // racer could take the freed lock and a second "y" would be counted.
                while (read(finish[0], &c, 1) > 0) {
                }
                exit(0);
            }
            pids.push_back(pid);
        }
        close(start[0]);
        // Without this the loop below would hang if a child died without answering, since the
        // parent's own write end would keep the pipe open.
        close(results[1]);
        close(finish[0]);
        close(start[1]);
        int winners = 0, answers = 0;
        char c;
        while (answers < racers && read(results[0], &c, 1) == 1) {
            answers++;
            if (c == 'y') winners++;
        }
        // Lets the children exit, which removes the winner's lock before the next round begins.
        close(finish[1]);
        close(results[0]);
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_EQ(answers, racers);
        EXPECT_EQ(winners, 1) << "round " << round;
        EXPECT_FALSE(lock_exists());
    }
}

}  // namespace
