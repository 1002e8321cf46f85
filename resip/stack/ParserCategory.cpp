/*
 * Holds the shared parameter handling of SIP header values: text of the form ;name=value is parsed
 * into two lists, one for parameters the category's factory accepts and one for the rest, which
 * are then looked up, changed, copied, hashed and written back. The param, exists and remove calls
 * parse the raw text before they touch the lists, while the lower-level lookups work on the lists
 * as they stand. Parameter objects belong to the category whose lists hold them and are made with
 * its pool, so code that drops a pointer from a list has to delete the object first.
 */
#include "resip/stack/ParserCategory.h"

#include <algorithm>
#include <ostream>

#include "rutil/DataStream.h"
#include "rutil/Logger.h"
#include "rutil/ParseBuffer.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

namespace
{

// Folds ASCII letters only, with no locale involved. "Tag" equals "tag" because 'T' is 0x54 and
// setting bit 0x20 gives 0x74, which is 't'.
bool equalNoCase(const Data& a, const Data& b)
{
   if (a.size() != b.size())
   {
      return false;
   }
   for (size_t i = 0; i < a.size(); ++i)
   {
      unsigned char x = static_cast<unsigned char>(a[i]);
      unsigned char y = static_cast<unsigned char>(b[i]);
      // The range test is needed: setting the bit on any byte would turn '[' (0x5B) into 0x7B and
      // make it match '{'.
      if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x | 0x20);
      if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y | 0x20);
      if (x != y)
      {
         return false;
      }
   }
   return true;
}

// Bytewise XOR, the shorter operand padded with zero bytes.
void xorInto(Data& acc, const Data& value)
{
   // The accumulator grows but never shrinks. With "a" (0x61) in acc and "bc" as value, acc is
   // padded to two bytes and ends as 0x03 0x63.
   if (acc.size() < value.size())
   {
      acc.resize(value.size(), '\0');
   }
   for (size_t i = 0; i < value.size(); ++i)
   {
      acc[i] = static_cast<char>(acc[i] ^ value[i]);
   }
}

// What ends a parameter's name.
constexpr ParseBuffer::CharSet kNameEnd{" \t\r\n;=?>"};

}  // namespace

// '=' is in kNameEnd but not in this set, since it ends a name yet may occur within a value.
const std::bitset<256>& ParserCategory::paramTerminators()
{
   static const std::bitset<256> set = [] {
      std::bitset<256> s;
      for (unsigned char c : {' ', '\t', '\r', '\n', ';', '?', '>'})
      {
         s.set(c);
      }
      return s;
   }();
   return set;
}

// The set is allocated once and never deleted, so the reference stays valid even while other
// static objects are destroyed at exit.
const std::set<ParameterTypes::Type>& ParserCategory::EmptyParameterTypeSet()
{
   static const std::set<ParameterTypes::Type>& empty = *new std::set<ParameterTypes::Type>();
   return empty;
}

// Moves the pointers to a bigger array, taken from the pool if there is one and from the heap
// otherwise. The capacity must be at least mSize, because the copy does not check it; both callers
// pass more than the current capacity.
void ParserCategory::ParameterList::grow(std::size_t capacity)
{
   const std::size_t bytes = capacity * sizeof(Parameter*);
   Parameter** array = static_cast<Parameter**>(mPool != nullptr ? mPool->allocate(bytes)
                                                                  : ::operator new(bytes));
   std::copy(mData, mData + mSize, array);
   // The old array can go only after the copy has read it. Until the next line mData still points
   // at the released memory.
   releaseArray();
   mData = array;
   mCapacity = static_cast<unsigned int>(capacity);
}

// A list that still uses its inline slot has nothing to free. mData is not reset, so the caller
// must assign it anew, as grow does, or be ending the list's life, as the destructor does.
void ParserCategory::ParameterList::releaseArray()
{
   if (mData != &mFirst)
   {
      if (mPool != nullptr)
      {
         mPool->release(mData);
      }
      else
      {
         ::operator delete(static_cast<void*>(mData));
      }
   }
}

// Moves the tail down over the gap. Erasing positions 1 and 2 of five entries copies entries 3 and
// 4 to positions 1 and 2 and leaves a size of 3. The parameters behind the erased pointers are not
// deleted here; that is the caller's job.
ParserCategory::ParameterList::iterator ParserCategory::ParameterList::erase(iterator first,
                                                                             iterator last)
{
   iterator to = std::copy(last, end(), first);
   mSize = static_cast<unsigned int>(to - mData);
   return first;
}

// The lists are given the pool argument and not mPool, because they are declared before mPool and
// are therefore initialised while it is still unset.
ParserCategory::ParserCategory(const HeaderFieldValue& headerFieldValue, Headers::Type type,
                               PoolBase* pool)
   : LazyParser(headerFieldValue),
     mParameters(pool),
     mUnknownParameters(pool),
     mPool(pool),
     mHeaderType(type)
{
}

ParserCategory::ParserCategory(const char* buffer, int length, Headers::Type type,
                               PoolBase* pool)
   : LazyParser(buffer, length),
     mParameters(pool),
     mUnknownParameters(pool),
     mPool(pool),
     mHeaderType(type)
{
}

ParserCategory::ParserCategory(PoolBase* pool)
   : mParameters(pool),
     mUnknownParameters(pool),
     mPool(pool),
     mHeaderType(Headers::NONE)
{
}

ParserCategory::ParserCategory(const ParserCategory& rhs, PoolBase* pool)
   : LazyParser(rhs, pool),
     mParameters(pool),
     mUnknownParameters(pool),
     mPool(pool),
     mHeaderType(rhs.mHeaderType)
{
   // The lists are cloned only from a parsed source; otherwise they start empty here.
   if (rhs.isParsed())
   {
      copyParametersFrom(rhs);
   }
}

// The target keeps its own pool, and the parameters it receives are clones made there, whatever
// pool rhs uses.
ParserCategory& ParserCategory::operator=(const ParserCategory& rhs)
{
   // Self-assignment has to be caught, as clear() would delete the very parameters that are about
   // to be cloned.
   if (this != &rhs)
   {
      clear();
      mHeaderType = rhs.mHeaderType;
      LazyParser::assign(rhs, mPool);
      if (rhs.isParsed())
      {
         copyParametersFrom(rhs);
      }
   }
   return *this;
}

ParserCategory::~ParserCategory()
{
   // Most values have no parameters; the lists themselves go with this object, so they
   // are not emptied.
   if (!mParameters.empty() || !mUnknownParameters.empty())
   {
      deleteParameters();
   }
}

void ParserCategory::deleteParameters()
{
   PoolBase* const pool = mPool;
   for (Parameter* p : mParameters)
   {
      poolDelete(p, pool);
   }
   for (Parameter* p : mUnknownParameters)
   {
      poolDelete(p, pool);
   }
}

// Appends clones, so the two objects never own the same parameter. The lists are not emptied
// first; the callers here start with empty ones, and entries already present would stay in front.
void ParserCategory::copyParametersFrom(const ParserCategory& rhs)
{
   mParameters.reserve(rhs.mParameters.size());
   for (const Parameter* p : rhs.mParameters)
   {
      mParameters.push_back(p->clone(mPool));
   }
   mUnknownParameters.reserve(rhs.mUnknownParameters.size());
   for (const Parameter* p : rhs.mUnknownParameters)
   {
      mUnknownParameters.push_back(p->clone(mPool));
   }
}

// Emptying the lists must follow the deletion, since deleteParameters leaves dangling pointers in
// them. Any arrays they have grown are kept for reuse.
void ParserCategory::freeParameters()
{
   deleteParameters();
   mParameters.clear();
   mUnknownParameters.clear();
}

void ParserCategory::clear()
{
   LazyParser::clear();
   freeParameters();
}

// The base accepts no type and leaves the buffer untouched, so parseParameters files each
// parameter as unknown unless a category overrides this.
Parameter* ParserCategory::createParam(ParameterTypes::Type, ParseBuffer&,
                                       const std::bitset<256>&, PoolBase*)
{
   return nullptr;
}

const Data& ParserCategory::errorContext() const
{
   return Headers::getHeaderName(mHeaderType);
}

bool ParserCategory::exists(const ExtensionParameter& param) const
{
   checkParsed();
   return getParameterByData(param.getName()) != nullptr;
}

// A const object cannot add the parameter, so a missing one is logged and reported by exception.
const Data& ParserCategory::param(const ExtensionParameter& param) const
{
   checkParsed();
   const Parameter* p = getParameterByData(param.getName());
   if (p == nullptr)
   {
      InfoLog(<< "Referenced an unknown parameter " << param.getName());
      throw Exception("Missing unknown parameter", __FILE__, __LINE__);
   }
   // The cast relies on mUnknownParameters holding nothing but UnknownParameter objects, which is
   // what parseParameters and the non-const param put there.
   return static_cast<const UnknownParameter*>(p)->value();
}

// Adds the parameter when it is absent, so even a plain read through a non-const object can change
// what is encoded later. Test with exists first when that is not wanted.
Data& ParserCategory::param(const ExtensionParameter& param)
{
   checkParsedAndMark();
   Parameter* p = getParameterByData(param.getName());
   if (p == nullptr)
   {
      p = new (mPool) UnknownParameter(param.getName());
      mUnknownParameters.push_back(p);
   }
   return static_cast<UnknownParameter*>(p)->value();
}

void ParserCategory::remove(const ExtensionParameter& param)
{
   checkParsedAndMark();
   removeParameterByData(param.getName());
}

void ParserCategory::clearUnknownParameters()
{
   for (Parameter* p : mUnknownParameters)
   {
      poolDelete(p, mPool);
   }
   mUnknownParameters.clear();
}

void ParserCategory::remove(const ParamBase& param)
{
   typedRemove(param.getTypeNum());
}

bool ParserCategory::typedExists(ParameterTypes::Type type) const
{
   checkParsed();
   return getParameterByEnum(type) != nullptr;
}

void ParserCategory::typedRemove(ParameterTypes::Type type)
{
   checkParsedAndMark();
   removeParameterByEnum(type);
}

void ParserCategory::throwMissing(ParameterTypes::Type type) const
{
   const Data& name = ParameterTypes::getName(type);
   InfoLog(<< "Missing parameter " << name << " " << ParameterTypes::getName(type));
   // Writing *this goes through operator<<, which makes sure that the value is parsed.
   InfoLog(<< *this);
   throw Exception(Data("Missing parameter ") + name, __FILE__, __LINE__);
}

// Returns the first match in list order, or null. It does not start parsing, so callers such as
// typedExists do that beforehand.
Parameter* ParserCategory::getParameterByEnum(ParameterTypes::Type type) const
{
   for (Parameter* p : mParameters)
   {
      if (p->getType() == type)
      {
         return p;
      }
   }
   return nullptr;
}

// Removes every entry of the type in one pass. For types A, lr, A and a removal of A, both A
// entries are deleted, lr moves to position 0, and the final erase cuts the size to 1.
void ParserCategory::removeParameterByEnum(ParameterTypes::Type type)
{
   auto keep = mParameters.begin();
   for (auto it = mParameters.begin(); it != mParameters.end(); ++it)
   {
      if ((*it)->getType() == type)
      {
         poolDelete(*it, mPool);
      }
      else
      {
         *keep++ = *it;
      }
   }
   mParameters.erase(keep, mParameters.end());
}

// Unknown parameters are not affected. With an empty set every known parameter is deleted.
void ParserCategory::removeParametersExcept(const std::set<ParameterTypes::Type>& keepSet)
{
   checkParsedAndMark();
   auto keep = mParameters.begin();
   for (auto it = mParameters.begin(); it != mParameters.end(); ++it)
   {
      if (keepSet.count((*it)->getType()) == 0)
      {
         poolDelete(*it, mPool);
      }
      else
      {
         *keep++ = *it;
      }
   }
   mParameters.erase(keep, mParameters.end());
}

void ParserCategory::setParameter(const Parameter* parameter)
{
   // Parsed first, so that the raw parameters are not read in again beside the new one.
   checkParsedAndMark();
   for (auto it = mParameters.begin(); it != mParameters.end(); ++it)
   {
      if ((*it)->getType() == parameter->getType())
      {
         poolDelete(*it, mPool);
         // The erase shifts the later entries and invalidates the loop's end, which is why the
         // loop is left straight afterwards.
         mParameters.erase(it);
         break;
      }
   }
   // The caller keeps its own object, since a clone is stored. The clone goes to the end, so a
   // replaced parameter can change its place in the encoded order.
   mParameters.push_back(parameter->clone(mPool));
}

// Searches the unknown parameters only, ignoring ASCII case, and returns the first match or null.
// A parameter stored under a known type is not found by its name here.
Parameter* ParserCategory::getParameterByData(const Data& name) const
{
   for (Parameter* p : mUnknownParameters)
   {
      if (equalNoCase(p->getName(), name))
      {
         return p;
      }
   }
   return nullptr;
}

void ParserCategory::removeParameterByData(const Data& name)
{
   auto keep = mUnknownParameters.begin();
   for (auto it = mUnknownParameters.begin(); it != mUnknownParameters.end(); ++it)
   {
      if ((*it)->getName() == name)
      {
         poolDelete(*it, mPool);
      }
      else
      {
         *keep++ = *it;
      }
   }
   mUnknownParameters.erase(keep, mUnknownParameters.end());
}

// Reads parameters until the next non-blank character is not ';' or the buffer ends. For " ;x=1 >"
// the name is "x"; once its value is read, the next round meets '>' and stops.
void ParserCategory::parseParameters(ParseBuffer& pb)
{
   while (!pb.eof())
   {
      const char* mark = pb.position();
      pb.skipWhitespace();
      if (pb.eof() || *pb.position() != ';')
      {
         // Puts back the whitespace just skipped, so that the caller sees the buffer exactly where
         // the last parameter ended.
         pb.reset(mark);
         return;
      }
      pb.skipChar();
      pb.skipWhitespace();
      const char* nameStart = pb.position();
      pb.skipToOneOf(kNameEnd);
      const unsigned int nameLength =
         static_cast<unsigned int>(static_cast<const char*>(pb.position()) - nameStart);
      if (nameLength == 0)
      {
         continue;  // ";;": an empty name is skipped
      }
      const ParameterTypes::Type type = ParameterTypes::getType(nameStart, nameLength);
      Parameter* p = nullptr;
      if (type != ParameterTypes::UNKNOWN)
      {
         // A factory that returns null must leave the buffer just after the name, because
         // UnknownParameter goes on reading from that position.
         p = createParam(type, pb, paramTerminators(), mPool);
      }
      if (p != nullptr)
      {
         mParameters.push_back(p);
      }
      else
      {
         mUnknownParameters.push_back(
            new (mPool) UnknownParameter(nameStart, nameLength, pb, paramTerminators()));
      }
   }
}

// Known parameters come first and unknown ones after them, so the order can differ from that of
// the parsed text. If "msgr" is among the unknown ones, the first known parameter is preceded by
// "; ": known A and B give "; A;B;msgr".
std::ostream& ParserCategory::encodeParameters(std::ostream& stream) const
{
   static const Data& msgr = *new Data("msgr");
   const bool spaced = getParameterByData(msgr) != nullptr;
   bool first = true;
   for (const Parameter* p : mParameters)
   {
      if (first && spaced)
      {
         stream << "; ";
      }
      else
      {
         writeChar(stream, ';');
      }
      p->encode(stream);
      first = false;
   }
   for (const Parameter* p : mUnknownParameters)
   {
      writeChar(stream, ';');
      p->encode(stream);
   }
   return stream;
}

// Each parameter is turned into bytes and XORed into the result, which makes the order irrelevant.
// The result is as long as the longest contribution, and empty when nothing contributes.
Data ParserCategory::commutativeParameterHash() const
{
   Data result;
   for (const Parameter* p : mParameters)
   {
      if (p->getType() == ParameterTypes::lr)
      {
         continue;
      }
      Data scratch;
      {
         // The inner scope ends the stream before scratch is read, so that its buffered output has
         // reached scratch by then.
         DataStream ds(scratch);
         p->encode(ds);
      }
      xorInto(result, scratch);
   }
   for (const Parameter* p : mUnknownParameters)
   {
      const UnknownParameter* u = static_cast<const UnknownParameter*>(p);
      Data scratch(u->getName());
      scratch += u->value();
      xorInto(result, scratch);
   }
   return result;
}

std::ostream& operator<<(std::ostream& stream, const ParserCategory& category)
{
   category.checkParsed();
   return category.encode(stream);
}

}  // namespace resip
