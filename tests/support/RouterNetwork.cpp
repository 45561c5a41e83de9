/*
 * Drives ip and nft to join three network namespaces with two veth pairs, then lets tests run
 * commands or code inside them. The constructor finds the tools, picks a name prefix and builds
 * step by step. The first failing step leaves its command and output in FReason, and a filled
 * FReason is what marks the object as not ready. Namespaces are recorded as they are made, so the
 * destructor clears up a half-built network too.
 */
#include "RouterNetwork.h"

#include "LoopbackPeer.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Gives a full path, which RunTool needs because execv does not search PATH.
std::string FindTool(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    std::string path = dir + name;
    if (access(path.c_str(), X_OK) == 0)
      return path;
  }
  return "";
}

// Runs a tool and returns its exit status; its output goes to `output`.
int RunTool(const std::vector<std::string>& argv, std::string& output) {
  int pipeFds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the tool; the copies that dup2 puts on 1
  // and 2 stay open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    execv(args[0], args.data());
    _exit(127);
  }
  // While the parent holds a write end, read would never see end of file. Draining the pipe before
  // waitpid keeps a tool with much output from blocking on a full pipe.
  close(pipeFds[1]);
  char chunk[512];
  for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
    output.append(chunk, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid)
    return -1;
  // A tool ended by a signal has no exit status and counts as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::atomic<int> Counter{0};

} // namespace

RouterNetwork::RouterNetwork() {
  if (geteuid() != 0) {
    FReason = "network namespaces need root";
    return;
  }
  FIp = FindTool("ip");
  FNft = FindTool("nft");
  if (FIp.empty() || FNft.empty()) {
    FReason = "ip (iproute2) or nft (nftables) is not installed";
    return;
  }
  // Unique per process and object; interface names stay within 15 characters.
  FPrefix = "qf" + std::to_string(getpid() % 10000000) + std::to_string(Counter++ % 10);
  if (!Build() && FReason.empty())
    FReason = "the network could not be built";
}

RouterNetwork::~RouterNetwork() {
  // Deleting a namespace removes its end of each veth pair, and with it the pair.
  for (const auto& name : FNamespaces) {
    std::string output;
    RunTool({FIp, "netns", "delete", name}, output);
  }
}

bool RouterNetwork::Run(const std::vector<std::string>& argv) {
  std::string output;
  if (RunTool(argv, output) == 0)
    return true;
  std::string command;
  for (const auto& arg : argv)
    command += (command.empty() ? "" : " ") + arg;
  FReason = "'" + command + "' failed: " + output;
  return false;
}

bool RouterNetwork::Build() {
  // For process 4321 and counter 0 the prefix is qf43210, the client namespace qf43210c and its
  // link qf43210ca.
  const std::string client = FPrefix + "c", router = FPrefix + "r", server = FPrefix + "s";
  for (const auto& name : {client, router, server}) {
    if (!Run({FIp, "netns", "add", name}))
      return false;
    FNamespaces.push_back(name);
    if (!Run({FIp, "-n", name, "link", "set", "lo", "up"}))
      return false;
  }
  const std::string clientLink = FPrefix + "ca", routerInner = FPrefix + "rc",
                    routerOuter = FPrefix + "rs", serverLink = FPrefix + "sr";
  auto up = [&](const std::string& ns, const std::string& link, const std::string& address) {
    return Run({FIp, "-n", ns, "addr", "add", address, "dev", link}) &&
           Run({FIp, "-n", ns, "link", "set", link, "up"});
  };
  return Run({FIp, "link", "add", clientLink, "netns", client, "type", "veth", "peer", "name",
              routerInner, "netns", router}) &&
         Run({FIp, "link", "add", routerOuter, "netns", router, "type", "veth", "peer", "name",
              serverLink, "netns", server}) &&
         up(client, clientLink, std::string(ClientAddress) + "/24") &&
         Run({FIp, "-n", client, "route", "add", "default", "via", "192.168.77.1"}) &&
         up(router, routerInner, "192.168.77.1/24") && up(router, routerOuter, "10.77.0.1/24") &&
         up(server, serverLink, std::string(ServerAddress) + "/24") &&
         Run({FIp, "netns", "exec", router, "sh", "-c",
              "echo 1 > /proc/sys/net/ipv4/ip_forward"}) &&
         Run({FIp, "netns", "exec", router, FNft, "add", "table", "ip", "nat"}) &&
         Run({FIp, "netns", "exec", router, FNft, "add", "chain", "ip", "nat", "post", "{", "type",
              "nat", "hook", "postrouting", "priority", "100", ";", "}"}) &&
         Run({FIp, "netns", "exec", router, FNft, "add", "rule", "ip", "nat", "post", "oifname",
              routerOuter, "masquerade"});
}

std::vector<std::string> RouterNetwork::InServer(const std::vector<std::string>& argv) const {
  std::vector<std::string> full = {FIp, "netns", "exec", FPrefix + "s"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

// The join lets the action use the caller's locals by reference. An exception must not escape the
// action: on this thread it would end the process.
bool RouterNetwork::RunInClient(const std::function<void()>& action) const {
  std::string path = "/var/run/netns/" + FPrefix + "c";
  bool entered = false;
  std::thread inside([&] {
    // Only this thread moves; sockets it creates belong to the client's network.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1 || setns(fd, CLONE_NEWNET) != 0) {
      if (fd != -1)
        close(fd);
      return;
    }
    // The thread stays in the namespace without the descriptor.
    close(fd);
    entered = true;
    action();
  });
  inside.join();
  return entered;
}

bool RouterNetwork::ClientReaches(const std::string& host, int port) const {
  bool reached = false;
  // If the namespace cannot be entered, the action never runs and the answer stays false.
  RunInClient([&] {
    int fd = ConnectTo(host, port);
    reached = fd != -1;
    if (fd != -1)
      close(fd);
  });
  return reached;
}
