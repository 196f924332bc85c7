/*
 * Brings about real faults with mounts, inode flags and strace. A guard's constructor either
 * changes the system and notes that it did, or keeps the reason in its error text; the destructor
 * undoes only what was noted. A traced run wraps the program in strace's argument vector, starts
 * it with Launch, waits for it and then reads its output from files.
 */
#include "tests/support/faults.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

std::string StracePath() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

TmpfsMount::TmpfsMount(const std::string& dir, const std::string& options) : dir_(dir) {
  if (geteuid() != 0) {
    error_ = "mounting a tmpfs needs root";
    return;
  }
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, (options + ",mode=0755").c_str()) != 0) {
    error_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
  // umount fails while something still uses the mount, such as an open file; MNT_DETACH then takes
  // it out of the directory tree at once and lets the rest go when the last user does.
  if (mounted_ && umount(dir_.c_str()) != 0) umount2(dir_.c_str(), MNT_DETACH);
}

bool TmpfsMount::RemountReadOnly() {
  return mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool TmpfsMount::Remount(const std::string& options) {
  // The mount flags are set anew, so without MS_RDONLY a mount made read-only can be written
  // again.
  return mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT, options.c_str()) == 0;
}

namespace {

// The inode flags of `path` through a descriptor opened for them alone: 0, or the errno.
int ChangeFlags(const std::string& path, long set, long clear) {
  // Reading is enough for the ioctls, and an immutable file cannot be opened for writing.
  // O_NONBLOCK keeps a FIFO from blocking the open, and a symbolic link fails here instead of
  // leading to its target.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  long flags = 0;
  int result = ioctl(fd, FS_IOC_GETFLAGS, &flags);
  if (result == 0) {
    // The other flags stay: 0x80000 with 0x10 set becomes 0x80010, and clearing 0x10 gives 0x80000
    // back.
    flags = (flags | set) & ~clear;
    result = ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  // Kept before close can change errno.
  const int err = result == 0 ? 0 : errno;
  close(fd);
  return err;
}

}  // namespace

InodeFlag::InodeFlag(const std::string& path, long flag) : path_(path), flag_(flag) {
  if (geteuid() != 0) {
    error_ = "setting an immutable or append-only flag needs root";
    return;
  }
  if (int err = ChangeFlags(path, flag, 0)) {
    error_ = "the file system of " + path + " takes no such flag: " + std::strerror(err);
    return;
  }
  set_ = true;
}

InodeFlag::~InodeFlag() {
  if (set_) ChangeFlags(path_, 0, flag_);
}

BindMount::BindMount(const std::string& source, const std::string& target) : target_(target) {
  if (geteuid() != 0) {
    error_ = "a bind mount needs root";
    return;
  }
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    error_ = std::string("cannot bind-mount a file here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

BindMount::~BindMount() {
  if (mounted_ && umount(target_.c_str()) != 0) umount2(target_.c_str(), MNT_DETACH);
}

std::vector<std::string> TracePaths(const std::vector<std::string>& hostPaths) {
  std::vector<std::string> args;
  for (const std::string& path : hostPaths) {
    // "/b/FILES.BBS" gives both itself and "FILES.BBS"; without a slash npos + 1 is 0 and the
    // whole name comes twice.
    args.insert(args.end(), {"-P", path, "-P", path.substr(path.find_last_of('/') + 1)});
  }
  return args;
}

std::vector<std::string> TracedArgv(const std::vector<std::string>& straceArgs,
                                    const std::vector<std::string>& toolArgs,
                                    const std::string& traceFile, const std::string& program) {
  // Without -o strace would write its trace to standard error, among the program's own output.
  std::vector<std::string> argv = {StracePath(), "-f", "-qq", "-o",
                                   traceFile.empty() ? "/dev/null" : traceFile};
  argv.insert(argv.end(), straceArgs.begin(), straceArgs.end());
  argv.push_back("--");
  argv.push_back(program);
  argv.insert(argv.end(), toolArgs.begin(), toolArgs.end());
  return argv;
}

ToolRun RunTraced(const std::vector<std::string>& straceArgs, const ToolOptions& options,
                  const std::string& traceFile) {
  TempDir outDir;
  const std::string outPath = outDir / "out", errPath = outDir / "err";
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0) throw std::runtime_error("cannot create " + outPath);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) throw std::runtime_error("cannot open /dev/null");
  ToolOptions traced = options;
  // Added last: of a name given twice Launch keeps the later value.
  traced.env.push_back(kTracedRunEnv);
  ChildSetup setup = SetupOf(traced);
  setup.in = null;
  setup.out = out;
  setup.err = err;
  const pid_t pid = Launch(setup, TracedArgv(straceArgs, options.args, traceFile, options.program));
  close(null);
  close(out);
  close(err);
  ToolRun run;
  run.status = WaitFor(pid);
  run.out = ReadFileBytes(outPath);
  run.err = ReadFileBytes(errPath);
  return run;
}
