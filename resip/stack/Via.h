#pragma once

#include "resip/stack/BranchParameter.h"
#include "resip/stack/ParserCategory.h"

namespace resip
{

// One hop of the Via header: protocol, transport, sent-by address and parameters
// (branch, received, rport ...).
class Via : public ParserCategory
{
public:
   RESIP_PARAMETER_ACCESSORS(Via)
   RESIP_PARAMETER_FACTORY(Via)

   // A Via for an outgoing request: a new branch of this stack and a bare rport; the
   // transport layer fills in transport and sent-by.
   Via();
   Via(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   Via(const Via& rhs, PoolBase* pool = nullptr);
   Via& operator=(const Via& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   Data& protocolName();
   const Data& protocolName() const;
   Data& protocolVersion();
   const Data& protocolVersion() const;
   Data& transport();
   const Data& transport() const;
   // Without brackets for IPv6.
   Data& sentHost();
   const Data& sentHost() const;
   int& sentPort();
   int sentPort() const;

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   Data mProtocolName;
   Data mProtocolVersion;
   Data mTransport;
   Data mSentHost;
   int mSentPort;
};

}  // namespace resip
