// The working-folder lock ".quillbay/lock": held by commands that change
// the folder's state, build output or providers, so two runs never
// interleave.
#pragma once

// The lock file's path, relative to the working folder.
extern const char *const workdir_lock_path;

// Takes the lock (exclusive creation, content "PID\n"); 0, or 2 after
// reporting (also when .quillbay is a symbolic link). Installs the exit and
// signal handlers once per process. The lock is removed from the .quillbay
// folder it was made in, even after that folder was renamed.
int workdir_lock();
// Removes the lock file when this very process holds it; nothing otherwise.
// A forked child never removes its parent's lock.
void workdir_unlock();
// SIGINT and SIGTERM: removes the lock, then dies by the same signal.
void workdir_lock_on_signal(int signo);
// 1 while this process holds the lock.
int workdir_lock_held();
