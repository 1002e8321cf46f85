#pragma once

namespace resip
{
namespace SecurityTypes
{

// Method choice of a TLS transport. Every context is version-flexible with TLS 1.2 as the
// floor; the value only selects which of the store's contexts a transport uses.
enum SSLType
{
   SSLv23 = 1,
   TLSv1 = 2
};

// Client-certificate policy of a server-side connection.
enum TlsClientVerificationMode
{
   None = 0,
   Optional = 1,
   Mandatory = 2
};

}  // namespace SecurityTypes
}  // namespace resip
