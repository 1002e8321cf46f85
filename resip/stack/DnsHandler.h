#pragma once

namespace resip
{

class DnsResult;
class Uri;

// Receiver of one server resolution (the transaction that asked for it).
class DnsHandler
{
public:
   virtual ~DnsHandler() = default;
   // Results may be taken, or the resolution ended.
   virtual void handle(DnsResult* result) = 0;
   // ENUM replaced the target of the request.
   virtual void rewriteRequest(const Uri& uri) = 0;
};

}  // namespace resip
