/*
 * Sets up FidoNet nodes on the loopback address, each a directory with its own binkd
 * configuration, log, inbound, outbound and file areas, and runs binkd on them. The nodes of a
 * link are made first, since each configuration holds the ports of the others; then come the
 * configurations, a server on one side, files laid into the outbound of the other, and a poll that
 * carries them over. The nodes share no state in this process: what passes between a test and
 * binkd goes through the files in the node directories, and the log is what tells that a server is
 * up.
 */
#include "tests/support/binkd_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/launch.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kBinkd = "/usr/sbin/binkd";
// Both ends of a link must give the same password, and one constant for all links sees to that.
constexpr const char* kPassword = "labsecret";

// A port of 127.0.0.1 that nothing listens on now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which asks the system to choose a free one; getsockname then reads back
  // which it chose.
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof where;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
    if (fd >= 0) close(fd);
    // 0 stands for no port; StartServer turns it into its error text.
    return 0;
  }
  close(fd);
  return ntohs(where.sin_port);
}

// The request processor: binkd runs it with the path of an SRIF file, whose
// RequestList names the list of requested names and ResponseList the file
// the answers go to, one "+PATH" (send the file, keep it) a line.
std::string ProcessorScript(const BinkdNode& node) {
  // The answer file is emptied first, so it exists even when nothing matches. The CR is taken off
  // because Request ends its lines with CR LF. The depth of exactly 2 finds files directly inside
  // an area, not beside the areas or deeper. The areas' path stands in single quotes in the script
  // and must hold none itself.
  return "#!/bin/sh\n"
         "# Answers each name requested (without regard to case, * and ? allowed) with\n"
         "# every plain file of that name in a directory of the areas, never a\n"
         "# FILES.BBS; RELTEST with a path relative to binkd's working directory.\n"
         "req=$(awk 'tolower($1) == \"requestlist\" { print $2 }' \"$1\")\n"
         "rsp=$(awk 'tolower($1) == \"responselist\" { print $2 }' \"$1\")\n"
         ": >\"$rsp\"\n"
         "tr -d '\\r' <\"$req\" | while read -r name rest; do\n"
         "  case \"$name\" in\n"
         "    '') ;;\n"
         "    RELTEST) echo '+areas/GAMES/Tetris.zip' >>\"$rsp\" ;;\n"
         "    *) find '" +
         node.Areas() +
         "' -mindepth 2 -maxdepth 2 -type f -iname \"$name\" \\\n"
         "         ! -iname files.bbs | sort | sed 's/^/+/' >>\"$rsp\" ;;\n"
         "  esac\n"
         "done\n";
}

ChildSetup QuietSetup(const BinkdNode& node) {
  ChildSetup setup;
  // binkd runs in the node's directory, which is what gives the relative path answered for RELTEST
  // its meaning.
  setup.cwd = node.dir;
  setup.env = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C"}};
  // StopServer signals the whole group by the server's pid, so the child must lead a group of its
  // own.
  setup.ownGroup = true;
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  // One descriptor serves for all three streams. The caller closes it once, through setup.in,
  // after the launch.
  setup.in = setup.out = setup.err = null;
  return setup;
}

}  // namespace

std::string BinkdNode::Address() const { return "2:5020/" + std::to_string(number) + "@fidonet"; }
std::string BinkdNode::Log() const { return dir + "/binkd.log"; }
std::string BinkdNode::Outbound() const { return dir + "/outb"; }
std::string BinkdNode::Inbound() const { return dir + "/inb"; }
std::string BinkdNode::Areas() const { return dir + "/areas"; }
std::string BinkdNode::Config() const { return dir + "/binkd.conf"; }

std::string BinkdNode::OutboundBase(const BinkdNode& other) const {
  char name[16];
  // Net and node as four hex digits each, the file name binkd looks for in its outbound: node 1 of
  // net 5020 gives 139c0001.
  std::snprintf(name, sizeof name, "%04x%04x", 5020, other.number);
  return name;
}

// An empty text means that binkd can be run.
std::string BinkdMissing() {
  if (access(kBinkd, X_OK) != 0) return "binkd is not installed (Debian package binkd)";
  return "";
}

BinkdNode MakeNode(const std::string& dir, int number) {
  BinkdNode node;
  node.dir = dir;
  node.number = number;
  // May be 0 when no port can be had; the node is made all the same, and StartServer reports it.
  node.port = FreePort();
  for (const std::string& sub : {node.Outbound(), node.Inbound(), node.Areas()}) {
    std::filesystem::create_directories(sub);
  }
  return node;
}

void WriteNodeConfig(const BinkdNode& node, const std::vector<BinkdNode>& links, int loglevel,
                     const std::string& extra) {
  const std::string processor = node.dir + "/srif.sh";
  WriteFileBytes(processor, ProcessorScript(node));
  // The exec line names the script itself, so it needs the execute permission.
  chmod(processor.c_str(), 0755);
  // In the exec line binkd puts the path of the SRIF file in place of *S. The 2 after the outbound
  // directory is the zone of the nodes' addresses, so their files lie in that directory itself,
  // where Request and Hatch write them.
  std::string config = "log " + node.Log() + "\nloglevel " + std::to_string(loglevel) +
                       "\nconlog 0\ndomain fidonet " + node.Outbound() + " 2\naddress " +
                       node.Address() + "\nsysname \"Node " + std::to_string(node.number) +
                       "\"\nsysop \"Sysop\"\nlocation \"lab\"\nnodeinfo 115200,TCP,BINKP\n"
                       "iport " +
                       std::to_string(node.port) +
                       "\nlisten 127.0.0.1\n"
                       "inbound " +
                       node.Inbound() + "\ninbound-nonsecure " + node.Inbound() + "\npid-file " +
                       node.dir +
                       "/binkd.pid\ntimeout 20s\nconnect-timeout 5s\n"
                       "exec \"" +
                       processor + " *S\" *.req\n";
  for (const BinkdNode& link : links) {
    config += "node " + link.Address() + " 127.0.0.1:" + std::to_string(link.port) + " " +
              kPassword + "\n";
  }
  // `extra` comes last, after the node lines, and has to bring its own line ends.
  WriteFileBytes(node.Config(), config + extra);
}

// Only lays the request file into the outbound of `from`; it travels with the next session between
// the two nodes.
void Request(const BinkdNode& from, const BinkdNode& to, const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += name + "\r\n";
  WriteFileBytes(from.Outbound() + "/" + from.OutboundBase(to) + ".req", list);
}

void Hatch(const BinkdNode& from, const BinkdNode& to, const std::vector<std::string>& files) {
  const std::string base = from.Outbound() + "/" + from.OutboundBase(to);
  // binkd passes over a packet of 60 bytes or less as empty.
  WriteFileBytes(base + ".out", std::string(400, 'P'));
  std::string flo;
  for (const std::string& file : files) flo += file + "\n";
  // The paths carry no ^ or # in front, so binkd leaves the files in place once they are sent.
  WriteFileBytes(base + ".flo", flo);
}

// Returns "" once the server listens, otherwise the reason. Launch alone does not show that the
// port is open, so the log is watched for up to 10 seconds; the node's loglevel must let the
// listen line through.
std::string StartServer(const BinkdNode& node, BinkdServer& server) {
  if (node.port == 0) return "no port of 127.0.0.1 can be had (no loopback?)";
  // The lines of this start: those after the log's end before binkd is
  // launched, as binkd may write them before this process runs again.
  const size_t before = PathExists(node.Log()) ? ReadFileBytes(node.Log()).size() : 0;
  const ChildSetup setup = QuietSetup(node);
  server.pid = Launch(setup, {kBinkd, "-s", "-q", node.Config()});
  close(setup.in);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string log = PathExists(node.Log()) ? ReadFileBytes(node.Log()) : "";
    const std::string started = log.size() > before ? log.substr(before) : "";
    if (started.find("servmgr listen on 127.0.0.1:") != std::string::npos) return "";
    // A bind() message means the port was refused, so waiting for the rest of the time is
    // pointless.
    if (started.find("bind()") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Leaves no process behind on failure and sets the pid back to -1.
  StopServer(server, SIGKILL);
  return "binkd does not listen on 127.0.0.1:" + std::to_string(node.port);
}

void StopServer(BinkdServer& server, int signal) {
  // A server that is not running has a negative pid, so a second stop does nothing.
  if (server.pid < 0) return;
  if (signal == SIGKILL) {
    // binkd cannot end its own children when killed outright, so the whole group gets this signal
    // at once. Other signals go to binkd alone, which can then close down in its own way.
    kill(-server.pid, SIGKILL);
  } else {
    kill(server.pid, signal);
  }
  WaitFor(server.pid);
  kill(-server.pid, SIGKILL);  // whatever of its group is left
  server.pid = -1;
}

// Waits for the session to end, with a limit of 60 seconds, and returns binkd's exit status.
int Poll(const BinkdNode& from, const BinkdNode& to) {
  ProgramOptions options;
  options.argv = {kBinkd, "-p", "-q", "-P", to.Address(), from.Config()};
  options.cwd = from.dir;
  options.timeoutSeconds = 60;
  return RunProgram(options).status;
}

// Returns while the session is still running, for tests that step in during a transfer. The caller
// has to wait for the pid.
pid_t StartPoll(const BinkdNode& from, const BinkdNode& to) {
  const ChildSetup setup = QuietSetup(from);
  const pid_t pid = Launch(setup, {kBinkd, "-p", "-q", "-P", to.Address(), from.Config()});
  close(setup.in);
  return pid;
}

bool WaitForText(const std::string& path, const std::string& text, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // The whole file is read each time, so text from before the call counts too. With 0 seconds
    // the file is not looked at and the answer is false.
    if (PathExists(path) && ReadFileBytes(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void RemoveBusyFlags(const BinkdNode& node) {
  for (const auto& entry : std::filesystem::directory_iterator(node.Outbound())) {
    const std::string extension = entry.path().extension();
    // A binkd that was killed can leave these flags, and a link that has one is passed over as
    // busy. They may go only when no binkd is working on the node, as they keep two sessions
    // apart.
    if (extension == ".bsy" || extension == ".csy") std::filesystem::remove(entry.path());
  }
}
