#pragma once
// The MSRP ports a session holds. A port is bound by the session's MSRP connection and named
// in the SDP its peer connects by: until the session has closed that connection and is gone,
// the port is handed to no other session, so no other session's peer can reach this one and
// no listener of this one waits on another's port. From the moment it is handed out, a socket
// bound to the port keeps it from other programs until the MSRP connection takes that socket
// over: a port another program holds is never named in an SDP.
#include <vector>

class MsrpPortHolder {
 public:
  MsrpPortHolder() = default;
  // Gives every port it holds back, closing the sockets no connection took.
  ~MsrpPortHolder();
  MsrpPortHolder(const MsrpPortHolder&) = delete;
  MsrpPortHolder& operator=(const MsrpPortHolder&) = delete;

  // While one is alive on a thread, the MSRP ports handed out on that thread go to its
  // holder (sessions open one around each event they handle). Nested scopes: the innermost.
  class Scope {
   public:
    explicit Scope(MsrpPortHolder& holder);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    MsrpPortHolder* mPrevious;
  };

  // Whether some holder has the port.
  static bool IsHeld(int port);
  // A TCP socket bound to the port on every address of the family, as the MSRP connection
  // binds; -1 when the port cannot be bound (another socket has it). Until it is taken, no
  // other socket can bind the port, whatever its SO_REUSEADDR.
  static int BindPort(int port, bool ipv6);
  // Binds fd (of the family) to the port on every address of its family, as the MSRP
  // connection binds: bind's result.
  static int BindToEveryAddress(int fd, int port, bool ipv6);
  // A port just handed out on this thread, with the socket BindPort gave for it: both held by
  // the holder of the open scope, if any; without one the socket is closed.
  static void HandedOut(int port, int boundFd);
  // The socket held for the port, for the MSRP connection to listen or connect on, still
  // without SO_REUSEADDR so that no socket binds beside it; the caller owns it. -1 when none is
  // held (taken already, or the port was not handed out). The port itself stays held.
  static int TakeBoundSocket(int port);

  const std::vector<int>& Ports() const { return mPorts; }

 private:
  std::vector<int> mPorts;
};
