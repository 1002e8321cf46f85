#pragma once
// Shared pieces of the server resolution tests: a recording handler, record builders and
// a driver that takes every tuple a resolution hands out.
#include <functional>
#include <string>
#include <vector>

#include "resip/stack/DnsHandler.h"
#include "resip/stack/DnsResult.h"
#include "resip/stack/Tuple.h"
#include "resip/stack/Uri.h"
#include "rutil/DnsRecords.h"

namespace dnstest
{

struct RecordingHandler : resip::DnsHandler
{
   int handled = 0;
   std::vector<std::string> rewrites;
   std::function<void(resip::DnsResult*)> onHandle;

   void handle(resip::DnsResult* result) override
   {
      ++handled;
      if (onHandle) onHandle(result);
   }
   void rewriteRequest(const resip::Uri& uri) override { rewrites.push_back(uri.toString().str()); }
};

// "192.0.2.1:5060 UDP"; IPv6 as "[2001:db8::1]:5060 UDP".
inline std::string
show(const resip::Tuple& t)
{
   const std::string addr = resip::Tuple::inet_ntop(t).str();
   return (t.isV4() ? addr : "[" + addr + "]") + ":" + std::to_string(t.getPort()) + " " +
          resip::toData(t.getType()).str();
}

inline resip::DnsSrvRecord
srv(int priority, int weight, int port, const char* target)
{
   resip::DnsSrvRecord r;
   r.priority = priority;
   r.weight = weight;
   r.port = port;
   r.target = target;
   return r;
}

inline resip::DnsNaptrRecord
naptr(int order, int pref, const char* service, const char* replacement, const char* regexp = "",
      const char* flags = "s")
{
   resip::DnsNaptrRecord r;
   r.order = order;
   r.preference = pref;
   r.flags = flags;
   r.service = service;
   r.replacement = replacement;
   r.regexp = resip::NaptrRegExp(regexp);
   return r;
}

// Takes results until the resolution finishes; pump() runs one pass of the DNS stub and
// returns false when nothing can arrive any more (the result then stays Pending).
inline std::vector<std::string>
drain(resip::DnsResult* result, const std::function<bool()>& pump, int maxSteps = 200)
{
   std::vector<std::string> out;
   for (int i = 0; i < maxSteps; ++i)
   {
      const resip::DnsResult::Type t = result->available();
      if (t == resip::DnsResult::Available)
      {
         out.push_back(show(result->next()));
      }
      else if (t == resip::DnsResult::Pending)
      {
         if (!pump()) break;
      }
      else
      {
         break;
      }
   }
   return out;
}

}  // namespace dnstest
