#include "resip/stack/BranchParameter.h"

#include <ostream>

#include "rutil/Logger.h"
#include "rutil/ParseBuffer.h"
#include "rutil/Random.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

namespace
{

const char kCookie[] = "z9hG4bK";
constexpr size_t kCookieLength = 7;
const char kMarker[] = "-524287-";
constexpr size_t kMarkerLength = 8;

const std::bitset<256>& idTerminators()
{
   static const std::bitset<256> set = [] {
      std::bitset<256> s;
      for (unsigned char c : {'\r', '\n', '\t', ' ', ';', '=', '?', '>'})
      {
         s.set(c);
      }
      return s;
   }();
   return set;
}

// The marker block's fields end at "-"; the end of the branch value ends them too, so a
// broken block cannot reach into the next parameters.
const std::bitset<256>& fieldTerminators()
{
   static const std::bitset<256> set = [] {
      std::bitset<256> s = idTerminators();
      s.set(static_cast<unsigned char>('-'));
      return s;
   }();
   return set;
}

bool equalNoCase(const char* a, const char* b, size_t n)
{
   for (size_t i = 0; i < n; ++i)
   {
      char x = a[i];
      char y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x | 0x20);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y | 0x20);
      if (x != y)
      {
         return false;
      }
   }
   return true;
}

}  // namespace

Data BranchParameter::newTransactionId()
{
   return Random::getCryptoRandomHex(8);
}

BranchParameter::BranchParameter(ParameterTypes::Type type, ParseBuffer& pb,
                                 const std::bitset<256>&)
   : Parameter(type)
{
   pb.skipWhitespace();
   pb.skipChar('=');
   pb.skipWhitespace();

   if (pb.lengthRemaining() >= kCookieLength)
   {
      const char* at = pb.position();
      if (std::char_traits<char>::compare(at, kCookie, kCookieLength) == 0)
      {
         mHasMagicCookie = true;
         pb.skipN(kCookieLength);
      }
      else if (equalNoCase(at, kCookie, kCookieLength))
      {
         mHasMagicCookie = true;
         mInteropMagicCookie = std::make_unique<Data>(at, kCookieLength);
         pb.skipN(kCookieLength);
      }
   }

   if (mHasMagicCookie && pb.lengthRemaining() >= kMarkerLength + 1 &&
       std::char_traits<char>::compare(pb.position(), kMarker, kMarkerLength) == 0)
   {
      mIsMyBranch = true;
      pb.skipN(kMarkerLength);
      mTransportSeq = pb.uInt32();
      pb.skipChar('-');

      const char* mark = pb.position();
      pb.skipToOneOf(fieldTerminators());
      Data field;
      pb.data(field, mark);
      if (!field.empty())
      {
         mClientData = field.base64decode();
      }
      pb.skipChar('-');

      mark = pb.position();
      pb.skipToOneOf(fieldTerminators());
      pb.data(field, mark);
      if (!field.empty())
      {
         mSigcompCompartment = field.base64decode();
      }
      pb.skipChar('-');
   }

   const char* start = pb.position();
   pb.skipToOneOf(idTerminators());
   pb.data(mTransactionId, start);
}

BranchParameter::BranchParameter(ParameterTypes::Type type)
   : Parameter(type),
     mHasMagicCookie(true),
     mIsMyBranch(true),
     mTransactionId(newTransactionId())
{
}

BranchParameter::BranchParameter(const BranchParameter& other)
   : Parameter(other),
     mHasMagicCookie(other.mHasMagicCookie),
     mIsMyBranch(other.mIsMyBranch),
     mTransactionId(other.mTransactionId),
     mTransportSeq(other.mTransportSeq),
     mClientData(other.mClientData),
     mInteropMagicCookie(other.mInteropMagicCookie
                            ? std::make_unique<Data>(*other.mInteropMagicCookie)
                            : nullptr),
     mSigcompCompartment(other.mSigcompCompartment)
{
}

BranchParameter& BranchParameter::operator=(const BranchParameter& other)
{
   if (this != &other)
   {
      Parameter::operator=(other);
      mHasMagicCookie = other.mHasMagicCookie;
      mIsMyBranch = other.mIsMyBranch;
      mTransactionId = other.mTransactionId;
      mTransportSeq = other.mTransportSeq;
      mClientData = other.mClientData;
      mInteropMagicCookie = other.mInteropMagicCookie
                               ? std::make_unique<Data>(*other.mInteropMagicCookie)
                               : nullptr;
      mSigcompCompartment = other.mSigcompCompartment;
   }
   return *this;
}

BranchParameter::~BranchParameter() = default;

bool BranchParameter::operator==(const BranchParameter& other) const
{
   return mHasMagicCookie == other.mHasMagicCookie && mIsMyBranch == other.mIsMyBranch &&
          mTransportSeq == other.mTransportSeq && mTransactionId == other.mTransactionId &&
          mClientData == other.mClientData && mSigcompCompartment == other.mSigcompCompartment;
}

void BranchParameter::reset(const Data& transactionId)
{
   mHasMagicCookie = true;
   mIsMyBranch = true;
   mInteropMagicCookie.reset();
   mSigcompCompartment = Data::Empty();
   mTransportSeq = 1;
   mTransactionId = transactionId.empty() ? newTransactionId() : transactionId;
   InfoLog(<< "Branch::reset " << mTransactionId);
}

std::ostream& BranchParameter::encode(std::ostream& stream) const
{
   stream << getName() << '=';
   if (mHasMagicCookie)
   {
      if (mInteropMagicCookie)
      {
         stream << *mInteropMagicCookie;
      }
      else
      {
         stream << kCookie;
      }
   }
   if (mIsMyBranch)
   {
      stream << kMarker << mTransportSeq << '-';
      if (!mClientData.empty())
      {
         stream << mClientData.base64encode(true);
      }
      stream << '-';
      if (!mSigcompCompartment.empty())
      {
         stream << mSigcompCompartment.base64encode(true);
      }
      stream << '-';
   }
   return stream << mTransactionId;
}

}  // namespace resip
