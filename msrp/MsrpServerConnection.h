#pragma once
// The passive side of an MSRP connection: listens on the local port and accepts one peer,
// and only from the remote address the SDP gave (connections from elsewhere are closed). The
// peer is the session's once its first message is; until then the port stays listening, and
// a peer whose first message is another session's is dropped for the next one.
#include "msrp/MsrpConnection.h"

namespace msrp {

class MsrpServerConnection : public MsrpConnection {
 public:
  MsrpServerConnection(const std::string& interfaceName, const MsrpAddress& local,
                       const MsrpAddress& remote, Listener* listener);
  ~MsrpServerConnection() override;

 protected:
  MsrpSocket* CreateSocket(const MsrpSocketConfig& config) override;
  int OpenSocket() override;
  void KeepPeer() override;
  int AcceptNextPeer() override;
};

}  // namespace msrp
