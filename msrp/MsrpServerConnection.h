#pragma once
// The passive side of an MSRP connection: listens on the local port and accepts one peer,
// and only from the remote address the SDP gave (connections from elsewhere are closed).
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
};

}  // namespace msrp
