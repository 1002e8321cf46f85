#pragma once
// The transports of one registration in one security mode. Opening and closing the sockets
// belongs to the transport set-up; until it is built here, CreateTransport only records the
// request so that a profile can be constructed and torn down.
#include <string>

class ImsUserProfile;

class SecTransportInterface {
 public:
  enum SecMode { NO_SECURITY = 0, IPSEC = 1, TLS = 2 };

  SecTransportInterface(SecMode mode, ImsUserProfile* profile)
      : mMode(mode), mProfile(profile) {}
  virtual ~SecTransportInterface() = default;
  SecTransportInterface(const SecTransportInterface&) = delete;
  SecTransportInterface& operator=(const SecTransportInterface&) = delete;

  // 0 when the transport set is in place.
  virtual int CreateTransport() {
    mCreated = true;
    return 0;
  }
  virtual void DeleteAllTransport(const std::string& /*pcscfAddr*/, unsigned /*pcscfPort*/) {
    mCreated = false;
  }
  virtual void SetDefaultServerPort(int port) { mDefaultServerPort = port; }

  SecMode GetMode() const { return mMode; }
  ImsUserProfile* GetProfile() const { return mProfile; }
  bool IsCreated() const { return mCreated; }
  int GetDefaultServerPort() const { return mDefaultServerPort; }

 private:
  SecMode mMode;
  ImsUserProfile* mProfile;
  bool mCreated = false;
  int mDefaultServerPort = 5060;
};
