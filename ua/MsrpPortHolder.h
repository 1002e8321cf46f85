#pragma once
// The MSRP ports a session holds. A port is bound by the session's MSRP connection and named
// in the SDP its peer connects by: until the session has closed that connection and is gone,
// the port is handed to no other session, so no other session's peer can reach this one and
// no listener of this one waits on another's port.
#include <vector>

class MsrpPortHolder {
 public:
  MsrpPortHolder() = default;
  // Gives every port it holds back.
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
  // A port just handed out on this thread: held by the holder of the open scope, if any.
  static void HandedOut(int port);

  const std::vector<int>& Ports() const { return mPorts; }

 private:
  std::vector<int> mPorts;
};
