#pragma once

#include <memory>

#include "resip/stack/Parameter.h"

namespace resip
{

// The Via branch. Branches made by this stack carry, after the RFC 3261 cookie, the marker
// "-524287-", a transport sequence number and two optional base64 fields, then the
// transaction identifier.
class BranchParameter : public Parameter
{
public:
   using Value = BranchParameter;

   BranchParameter(ParameterTypes::Type type, ParseBuffer& pb,
                   const std::bitset<256>& terminators);
   // A new branch of this stack with a fresh random transaction identifier.
   explicit BranchParameter(ParameterTypes::Type type);
   BranchParameter(const BranchParameter& other);
   BranchParameter& operator=(const BranchParameter& other);
   ~BranchParameter() override;

   // The interop cookie is not compared.
   bool operator==(const BranchParameter& other) const;
   bool operator!=(const BranchParameter& other) const { return !(*this == other); }

   bool hasMagicCookie() const { return mHasMagicCookie; }
   bool isMyBranch() const { return mIsMyBranch; }
   const Data& getTransactionId() const { return mTransactionId; }
   unsigned int getTransportSeq() const { return mTransportSeq; }
   void incrementTransportSequence() { ++mTransportSeq; }
   Data& clientData() { return mClientData; }
   const Data& clientData() const { return mClientData; }
   Data getSigcompCompartment() const { return mSigcompCompartment; }
   void setSigcompCompartment(const Data& id) { mSigcompCompartment = id; }

   // Makes this one of this stack's branches; an empty identifier draws a new one. The
   // client data is kept.
   void reset(const Data& transactionId = Data::Empty());

   Parameter* clone(PoolBase* pool = nullptr) const override
   {
      return new (pool) BranchParameter(*this);
   }
   std::ostream& encode(std::ostream& stream) const override;

   BranchParameter& value() { return *this; }
   const BranchParameter& value() const { return *this; }

   // 16 hexadecimal characters from the crypto random source.
   static Data newTransactionId();

private:
   bool mHasMagicCookie = false;
   bool mIsMyBranch = false;
   Data mTransactionId;
   unsigned int mTransportSeq = 1;
   Data mClientData;
   std::unique_ptr<Data> mInteropMagicCookie;  // the cookie as received, when not exact
   Data mSigcompCompartment;
};

}  // namespace resip
