// Real binkd nodes on 127.0.0.1 for the tests: Debian's binkd, each node in
// a directory of its own with its configuration, outbound, inbound and log,
// on a port of its own. The answering node runs as a server (binkd -s) with
// a small SRIF request processor of the tests' own, which answers from the
// node's file areas; a requester polls it (binkd -p -P) with a request list
// in its outbound.
//
//   TempDir dir;
//   BinkdNode a = MakeNode(dir / "A", 1), b = MakeNode(dir / "B", 2);
//   WriteNodeConfig(a, {b}, 4);
//   WriteNodeConfig(b, {a}, 4);
//   BinkdServer server;
//   if (std::string why = StartServer(a, server); !why.empty()) GTEST_SKIP() << why;
//   Request(b, a, {"pkz204g.exe"});
//   EXPECT_EQ(Poll(b, a), 0);
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct BinkdNode {
  std::string dir;  // its directory, binkd's working directory
  int number = 0;   // the node 2:5020/number
  int port = 0;     // where it listens on 127.0.0.1

  std::string Address() const;   // "2:5020/1@fidonet"
  std::string Log() const;       // dir/binkd.log
  std::string Outbound() const;  // dir/outb
  std::string Inbound() const;   // dir/inb
  std::string Areas() const;     // dir/areas: its file areas
  std::string Config() const;    // dir/binkd.conf
  // The name of the outbound files for `other`, such as "139c0002".
  std::string OutboundBase(const BinkdNode& other) const;
};

// "" when Debian's binkd is installed, else the reason to skip.
std::string BinkdMissing();

// A node in `dir` (made, with its outbound, inbound and areas) on a free port.
BinkdNode MakeNode(const std::string& dir, int number);

// The node's configuration: its links (with one password for all), its
// loglevel, the request processor for *.req when it answers requests, and
// `extra` lines.
void WriteNodeConfig(const BinkdNode& node, const std::vector<BinkdNode>& links, int loglevel,
                     const std::string& extra = "");

// A request list from `from` to `to` in `from`'s outbound.
void Request(const BinkdNode& from, const BinkdNode& to, const std::vector<std::string>& names);

// Mail from `from` waiting for `to`: a netmail packet, and the files listed
// (sent as they lie, as a file echo hatches them) through a .flo.
void Hatch(const BinkdNode& from, const BinkdNode& to, const std::vector<std::string>& files);

// The server of a node, running.
struct BinkdServer {
  pid_t pid = -1;  // binkd, leader of a process group of its own with its sessions
};

// Starts `node`'s server and waits until it listens: "" or why it could not
// be started (the test skips on that).
std::string StartServer(const BinkdNode& node, BinkdServer& server);

// Ends the server and its sessions: SIGTERM as `systemctl stop` sends it, or
// SIGKILL to the whole process group as a crash would.
void StopServer(BinkdServer& server, int signal);

// Polls `to` from `from` and waits until the poll ends (binkd -p quits once
// its queue is empty): its exit status.
int Poll(const BinkdNode& from, const BinkdNode& to);

// The same, started without waiting: the process group's leader.
pid_t StartPoll(const BinkdNode& from, const BinkdNode& to);

// A node killed leaves its busy flags (*.bsy, *.csy) in its outbound, and
// binkd calls no node whose flag is there: the sysop removes them.
void RemoveBusyFlags(const BinkdNode& node);

// Waits up to `seconds` until `text` shows in the file at `path`.
bool WaitForText(const std::string& path, const std::string& text, int seconds);
