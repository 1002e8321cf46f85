/*
 * Turns parameter names into row numbers and row numbers into parameter objects. One table, kRows,
 * holds the name, the kind and the recognising classes of each row, and the compiler expands it
 * into one factory table per ParamClass. The path runs from a name through in_word_set, a perfect
 * hash lookup, to a Type, and from that Type and a class through createParam to the factory that
 * reads the value. The two tables built at run time are function statics filled on first use, so
 * no set-up call has to come first.
 */
#include "resip/stack/ParameterTypes.h"

#include "resip/stack/BranchParameter.h"
#include "resip/stack/DataParameter.h"
#include "resip/stack/ExistsParameter.h"
#include "resip/stack/QValueParameter.h"
#include "resip/stack/RportParameter.h"
#include "resip/stack/UInt32Parameter.h"
#include "rutil/PoolBase.h"

namespace resip
{

namespace
{

using Kind = ParameterTypes::Kind;

// A class as a mask bit, so that one integer can hold a set of classes: NameAddr (0) gives 1,
// Token (1) gives 2, Mime (4) gives 16. A class numbered 32 or more would shift past a 32-bit
// unsigned int.
constexpr unsigned int bit(ParamClass c)
{
   return 1u << static_cast<unsigned int>(c);
}

// What is known about one parameter. The row does not store its number: its position in kRows is
// its ParameterTypes::Type.
struct Row
{
   const char* name;
   Kind kind;
   unsigned int classes;  // bit per ParamClass that recognises the row
};

// Indexed directly by Type, so the rows must stay in the order of the enum; a row put in the
// middle would shift the name, kind and classes of those that follow. The mask joins the
// recognising classes: q has 1 | 2 | 16 = 19 for NameAddr, Token and Mime. A row left out at the
// end would still compile, with a null name and an empty mask.
constexpr Row kRows[ParameterTypes::MAX_PARAMETER] = {
   {"data", Kind::Exists, bit(ParamClass::NameAddr)},  // 0 data
   {"control", Kind::Exists, bit(ParamClass::NameAddr)},  // 1 control
   {"mobility", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 2 mobility
   {"description", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 3 description
   {"events", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 4 events
   {"priority", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 5 priority
   {"methods", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 6 methods
   {"schemes", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 7 schemes
   {"application", Kind::Exists, bit(ParamClass::NameAddr)},  // 8 application
   {"video", Kind::Exists, bit(ParamClass::NameAddr)},  // 9 video
   {"language", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 10 language
   {"type", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 11 type
   {"isfocus", Kind::Exists, bit(ParamClass::NameAddr)},  // 12 isFocus
   {"actor", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 13 actor
   {"text", Kind::ExistsOrData, bit(ParamClass::NameAddr)|bit(ParamClass::Token)},  // 14 text
   {"cause", Kind::UInt32, bit(ParamClass::Token)},  // 15 cause
   {"extensions", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 16 extensions
   {"+sip.instance", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 17 Instance
   {"reg-id", Kind::UInt32, bit(ParamClass::NameAddr)},  // 18 regid
   {"ob", Kind::Exists, bit(ParamClass::Uri)},  // 19 ob
   {"pub-gruu", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 20 pubGruu
   {"temp-gruu", Kind::QuotedData, bit(ParamClass::NameAddr)},  // 21 tempGruu
   {"gr", Kind::ExistsOrData, bit(ParamClass::Uri)},  // 22 gr
   {"access-type", Kind::Data, bit(ParamClass::Mime)},  // 23 accessType
   {"algorithm", Kind::Data, bit(ParamClass::Auth)},  // 24 algorithm
   {"boundary", Kind::Data, bit(ParamClass::Mime)},  // 25 boundary
   {"branch", Kind::Branch, bit(ParamClass::Via)},  // 26 branch
   {"charset", Kind::Data, bit(ParamClass::Mime)},  // 27 charset
   {"cnonce", Kind::QuotedData, bit(ParamClass::Auth)},  // 28 cnonce
   {"comp", Kind::Data, bit(ParamClass::Uri)|bit(ParamClass::Via)},  // 29 comp
   {"d-alg", Kind::Data, bit(ParamClass::Token)},  // 30 dAlg
   {"d-qop", Kind::Data, bit(ParamClass::Token)},  // 31 dQop
   {"d-ver", Kind::QuotedData, bit(ParamClass::Token)},  // 32 dVer
   {"directory", Kind::Data, bit(ParamClass::Mime)},  // 33 directory
   {"domain", Kind::QuotedData, bit(ParamClass::Auth)},  // 34 domain
   {"duration", Kind::UInt32, bit(ParamClass::Uri)|bit(ParamClass::UInt32Category)},  // 35 duration
   {"expiration", Kind::QuotedData, bit(ParamClass::Mime)},  // 36 expiration
   {"expires", Kind::UInt32, bit(ParamClass::NameAddr)|bit(ParamClass::Token)},  // 37 expires
   {"filename", Kind::Data, bit(ParamClass::Token)},  // 38 filename
   {"from-tag", Kind::Data, bit(ParamClass::Token)|bit(ParamClass::CallID)},  // 39 fromTag
   {"handling", Kind::Data, bit(ParamClass::Token)},  // 40 handling
   {"id", Kind::Data, bit(ParamClass::Token)},  // 41 id
   {"lr", Kind::Exists, bit(ParamClass::Uri)},  // 42 lr
   {"maddr", Kind::Data, bit(ParamClass::Uri)|bit(ParamClass::Via)},  // 43 maddr
   {"method", Kind::Data, bit(ParamClass::Uri)},  // 44 method
   {"micalg", Kind::Data, bit(ParamClass::Mime)},  // 45 micalg
   {"mode", Kind::Data, bit(ParamClass::Mime)},  // 46 mode
   {"name", Kind::Data, bit(ParamClass::Mime)},  // 47 name
   {"nc", Kind::Data, bit(ParamClass::Auth)},  // 48 nc
   {"nonce", Kind::QuotedData, bit(ParamClass::Auth)},  // 49 nonce
   {"opaque", Kind::QuotedData, bit(ParamClass::Auth)},  // 50 opaque
   {"permission", Kind::Data, bit(ParamClass::Mime)},  // 51 permission
   {"protocol", Kind::QuotedData, bit(ParamClass::Mime)},  // 52 protocol
   {"purpose", Kind::Data, bit(ParamClass::GenericUri)},  // 53 purpose
   {"q", Kind::QValue, bit(ParamClass::NameAddr)|bit(ParamClass::Token)|bit(ParamClass::Mime)},  // 54 q
   {"realm", Kind::QuotedData, bit(ParamClass::Auth)},  // 55 realm
   {"reason", Kind::Data, bit(ParamClass::Token)},  // 56 reason
   {"received", Kind::Data, bit(ParamClass::Via)},  // 57 received
   {"require", Kind::Data, bit(ParamClass::Token)},  // 58 require
   {"response", Kind::QuotedData, bit(ParamClass::Auth)},  // 59 response
   {"retry-after", Kind::UInt32, bit(ParamClass::Token)},  // 60 retryAfter
   {"rinstance", Kind::Data, bit(ParamClass::Uri)},  // 61 rinstance
   {"rport", Kind::Rport, bit(ParamClass::Via)},  // 62 rport
   {"server", Kind::Data, bit(ParamClass::Mime)},  // 63 server
   {"site", Kind::Data, bit(ParamClass::Mime)},  // 64 site
   {"size", Kind::Data, bit(ParamClass::Mime)},  // 65 size
   {"smime-type", Kind::Data, bit(ParamClass::Mime)},  // 66 smimeType
   {"stale", Kind::Data, bit(ParamClass::Auth)},  // 67 stale
   {"tag", Kind::Data, bit(ParamClass::NameAddr)},  // 68 tag
   {"to-tag", Kind::Data, bit(ParamClass::Token)|bit(ParamClass::CallID)},  // 69 toTag
   {"transport", Kind::Data, bit(ParamClass::Uri)},  // 70 transport
   {"ttl", Kind::UInt32, bit(ParamClass::Uri)|bit(ParamClass::Via)},  // 71 ttl
   {"uri", Kind::QuotedData, bit(ParamClass::Auth)},  // 72 uri
   {"user", Kind::Data, bit(ParamClass::Uri)},  // 73 user
   {"ext", Kind::Data, bit(ParamClass::Token)|bit(ParamClass::Uri)},  // 74 extension
   {"username", Kind::QuotedData, bit(ParamClass::Auth)},  // 75 username
   {"early-only", Kind::Exists, bit(ParamClass::CallID)},  // 76 earlyOnly
   {"refresher", Kind::Data, bit(ParamClass::ExpiresCategory)},  // 77 refresher
   {"profile-type", Kind::Data, bit(ParamClass::Token)},  // 78 profileType
   {"vendor", Kind::QuotedData, bit(ParamClass::Token)},  // 79 vendor
   {"model", Kind::QuotedData, bit(ParamClass::Token)},  // 80 model
   {"version", Kind::QuotedData, bit(ParamClass::Token)},  // 81 version
   {"effective-by", Kind::UInt32, bit(ParamClass::Token)},  // 82 effectiveBy
   {"document", Kind::Data, bit(ParamClass::Token)},  // 83 document
   {"app-id", Kind::Data, bit(ParamClass::Token)},  // 84 appId
   {"network-user", Kind::Data, bit(ParamClass::Token)},  // 85 networkUser
   {"url", Kind::QuotedData, bit(ParamClass::Mime)},  // 86 url
   {"sigcomp-id", Kind::QuotedData, bit(ParamClass::Uri)|bit(ParamClass::Via)},  // 87 sigcompId
   {"qop", Kind::Data, bit(ParamClass::Auth)},  // 88 qop
   {"index", Kind::Data, bit(ParamClass::NameAddr)},  // 89 index
   {"rc", Kind::Data, bit(ParamClass::NameAddr)},  // 90 rc
   {"mp", Kind::Data, bit(ParamClass::NameAddr)},  // 91 mp
   {"np", Kind::Data, bit(ParamClass::NameAddr)},  // 92 np
   {"qop", Kind::Data, bit(ParamClass::Auth)},  // 93 qopOptions
   {"addTransport", Kind::Exists, bit(ParamClass::Uri)},  // 94 addTransport
   {"ws-src-ip", Kind::Data, bit(ParamClass::Uri)},  // 95 wsSrcIp
   {"ws-src-port", Kind::UInt32, bit(ParamClass::Uri)},  // 96 wsSrcPort
   {"legid", Kind::UInt32, bit(ParamClass::Uri)},  // 97 legid
   {"automata", Kind::Exists, bit(ParamClass::NameAddr)},  // 98 automata
   {"nextnonce", Kind::QuotedData, bit(ParamClass::Auth)},  // 99 nextnonce
};

// One candidate of the name lookup. The name is in lower case because only the input is folded
// before the compare. type is the row in kRows, which is not always the word's own position in the
// list.
struct ParamWord
{
   const char* name;
   int len;
   int type;
};

// Perfect hash over the 99 names (row 93 shares "qop" with row 88 and has no word):
// hash = length + sum of the bytes' association values, equal for both cases of a letter.
constexpr unsigned short kParamAsso[256] = {
   477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477,
   477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477,
   477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 37, 477, 47, 9, 477,
   477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477,
   477, 27, 26, 57, 60, 48, 39, 9, 63, 29, 477, 57, 48, 16, 57, 28,
   3, 63, 40, 3, 28, 54, 46, 6, 35, 9, 39, 477, 477, 477, 477, 477,
   477, 27, 26, 57, 60, 48, 39, 9, 63, 29, 477, 57, 48, 16, 57, 28,
   3, 63, 40, 3, 28, 54, 46, 6, 35, 9, 39, 477, 477, 477, 477, 477,
   477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477,
   477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477,
   477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477,
   477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477,
   477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477,
   477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477,
   477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477,
   477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477, 477,
};
// Highest hash of a listed word, reached by effective-by: 12 for the length plus 464 from its
// bytes. A byte that weighs 477 takes the sum past this limit on its own.
constexpr int kParamMaxHash = 476;
// From hash to position in kParamWords, with -1 where no word lands. For "mp" the hash is 2 + 16 +
// 3 = 21, and slot 21 holds 91. A change to the words or to the weights moves the slots, so this
// array has to be rebuilt with them.
constexpr signed char kParamIndex[477] = {
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, 91, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 22, -1, -1, -1, -1, 19, -1, -1, -1,
   -1, -1, 92, -1, 54, -1, -1, 68, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 42, 41, 11, -1, -1, -1, -1, 88, -1, 90,
   -1, -1, -1, -1, -1, -1, -1, 71, 29, -1, -1, -1, 64, -1, 74, -1, 48, -1, -1, -1,
   -1, -1, -1, 65, -1, -1, 72, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, 14, 62, 86, 0, -1, -1, 73, -1, -1, 47, -1, -1, -1, 46, -1, -1, 67,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 69, -1, 84, -1, -1, -1, -1,
   -1, -1, -1, -1, 55, 13, 53, -1, -1, -1, -1, -1, 45, -1, 15, -1, 30, -1, -1, 96,
   -1, -1, -1, -1, -1, 80, 31, -1, 43, 56, -1, -1, -1, 37, 5, -1, 9, -1, -1, -1,
   12, 2, -1, 34, -1, -1, -1, -1, -1, 50, -1, 63, -1, -1, 89, -1, 4, -1, 59, 18,
   -1, -1, 39, 97, 94, 7, 32, -1, -1, 44, -1, -1, 49, 6, -1, -1, -1, 66, 81, -1,
   -1, -1, -1, 70, -1, -1, 51, -1, 52, -1, -1, -1, -1, 27, -1, -1, 26, -1, -1, -1,
   -1, -1, -1, -1, -1, 79, -1, 10, -1, -1, -1, 87, -1, 1, -1, 20, -1, 24, -1, -1,
   -1, 75, -1, -1, -1, -1, -1, -1, 21, 25, 28, -1, -1, 95, -1, -1, -1, -1, -1, -1,
   38, -1, -1, -1, -1, -1, -1, -1, -1, 58, -1, 35, -1, -1, 36, -1, -1, -1, -1, -1,
   -1, 23, -1, -1, -1, -1, 16, 8, 33, -1, -1, -1, -1, -1, -1, 61, 83, -1, 40, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 76, -1, -1, -1, -1, -1, -1, 77, -1,
   -1, -1, 78, -1, 57, -1, -1, -1, -1, -1, -1, -1, -1, 3, -1, -1, -1, -1, -1, -1,
   17, -1, -1, -1, -1, 60, -1, -1, -1, -1, -1, -1, -1, 93, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, 98, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, 85, -1, -1, -1, -1, -1, -1, -1, 82,
};
// kParamIndex refers to these words by position, so their order matters. Row 93 has no word, and
// from there on the type is one more than the position: word 93 is addtransport with type 94. That
// word is in lower case although its row is spelled addTransport.
constexpr ParamWord kParamWords[] = {
   {"data", 4, 0},
   {"control", 7, 1},
   {"mobility", 8, 2},
   {"description", 11, 3},
   {"events", 6, 4},
   {"priority", 8, 5},
   {"methods", 7, 6},
   {"schemes", 7, 7},
   {"application", 11, 8},
   {"video", 5, 9},
   {"language", 8, 10},
   {"type", 4, 11},
   {"isfocus", 7, 12},
   {"actor", 5, 13},
   {"text", 4, 14},
   {"cause", 5, 15},
   {"extensions", 10, 16},
   {"+sip.instance", 13, 17},
   {"reg-id", 6, 18},
   {"ob", 2, 19},
   {"pub-gruu", 8, 20},
   {"temp-gruu", 9, 21},
   {"gr", 2, 22},
   {"access-type", 11, 23},
   {"algorithm", 9, 24},
   {"boundary", 8, 25},
   {"branch", 6, 26},
   {"charset", 7, 27},
   {"cnonce", 6, 28},
   {"comp", 4, 29},
   {"d-alg", 5, 30},
   {"d-qop", 5, 31},
   {"d-ver", 5, 32},
   {"directory", 9, 33},
   {"domain", 6, 34},
   {"duration", 8, 35},
   {"expiration", 10, 36},
   {"expires", 7, 37},
   {"filename", 8, 38},
   {"from-tag", 8, 39},
   {"handling", 8, 40},
   {"id", 2, 41},
   {"lr", 2, 42},
   {"maddr", 5, 43},
   {"method", 6, 44},
   {"micalg", 6, 45},
   {"mode", 4, 46},
   {"name", 4, 47},
   {"nc", 2, 48},
   {"nonce", 5, 49},
   {"opaque", 6, 50},
   {"permission", 10, 51},
   {"protocol", 8, 52},
   {"purpose", 7, 53},
   {"q", 1, 54},
   {"realm", 5, 55},
   {"reason", 6, 56},
   {"received", 8, 57},
   {"require", 7, 58},
   {"response", 8, 59},
   {"retry-after", 11, 60},
   {"rinstance", 9, 61},
   {"rport", 5, 62},
   {"server", 6, 63},
   {"site", 4, 64},
   {"size", 4, 65},
   {"smime-type", 10, 66},
   {"stale", 5, 67},
   {"tag", 3, 68},
   {"to-tag", 6, 69},
   {"transport", 9, 70},
   {"ttl", 3, 71},
   {"uri", 3, 72},
   {"user", 4, 73},
   {"ext", 3, 74},
   {"username", 8, 75},
   {"early-only", 10, 76},
   {"refresher", 9, 77},
   {"profile-type", 12, 78},
   {"vendor", 6, 79},
   {"model", 5, 80},
   {"version", 7, 81},
   {"effective-by", 12, 82},
   {"document", 8, 83},
   {"app-id", 6, 84},
   {"network-user", 12, 85},
   {"url", 3, 86},
   {"sigcomp-id", 10, 87},
   {"qop", 3, 88},
   {"index", 5, 89},
   {"rc", 2, 90},
   {"mp", 2, 91},
   {"np", 2, 92},
   {"addtransport", 12, 94},
   {"ws-src-ip", 9, 95},
   {"ws-src-port", 11, 96},
   {"legid", 5, 97},
   {"automata", 8, 98},
   {"nextnonce", 9, 99},
};

// Folds A to Z only, whatever the locale: 0x41 becomes 0x61. Setting the bit on other bytes would
// merge different characters, such as "[" and "{".
constexpr unsigned char lowerAscii(unsigned char c)
{
   return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}

// Gives the constructor of a kind the plain function form that Factory needs, since the address of
// a constructor cannot be taken. Rows of the same kind share one instance and are told apart by
// the type passed in.
template <class K>
Parameter* make(ParameterTypes::Type type, ParseBuffer& pb, const std::bitset<256>& terminators,
                PoolBase* pool)
{
   return new (pool) K(type, pb, terminators);
}

// Runs in the compiler while the tables are built, so choosing by kind costs nothing when a
// parameter is created.
constexpr ParameterTypes::Factory factoryOf(Kind kind)
{
   switch (kind)
   {
      case Kind::Exists:
         return &make<ExistsParameter>;
      case Kind::Data:
         return &make<DataParameter>;
      case Kind::QuotedData:
         return &make<QuotedDataParameter>;
      // The one kind not built through make: its static decode is the factory itself, so its
      // signature must stay exactly that of Factory.
      case Kind::ExistsOrData:
         return &ExistsOrDataParameter::decode;
      case Kind::UInt32:
         return &make<UInt32Parameter>;
      case Kind::QValue:
         return &make<QValueParameter>;
      case Kind::Rport:
         return &make<RportParameter>;
      case Kind::Branch:
         return &make<BranchParameter>;
   }
   // Reached only by a Kind with no case above. Its rows would get a null entry, and createParam
   // would then act as if the class did not take them.
   return nullptr;
}

// A row whose mask has the class's bit gets the factory of its kind. For Via, whose bit is 8, comp
// with mask 4 | 8 = 12 gets an entry and lr with mask 4 does not. isRecognisedIn tests the same
// mask, so the two answers match as long as the kind has a factory.
constexpr ParameterTypes::FactoryTable buildTable(ParamClass cls)
{
   // The braces set the entries to null. Rows that the loop skips keep that value, and createParam
   // relies on it.
   ParameterTypes::FactoryTable t{};
   for (int i = 0; i < ParameterTypes::MAX_PARAMETER; ++i)
   {
      if (kRows[i].classes & bit(cls))
      {
         t[i] = factoryOf(kRows[i].kind);
      }
   }
   return t;
}

// Constant data: no class's table can be read before it is built.
constexpr ParameterTypes::FactoryTable kFactories[static_cast<int>(ParamClass::Count)] = {
   buildTable(ParamClass::NameAddr),        buildTable(ParamClass::Token),
   buildTable(ParamClass::Uri),             buildTable(ParamClass::Via),
   buildTable(ParamClass::Mime),            buildTable(ParamClass::Auth),
   buildTable(ParamClass::CallID),          buildTable(ParamClass::GenericUri),
   buildTable(ParamClass::ExpiresCategory), buildTable(ParamClass::UInt32Category)};

// The row names as Data objects, all made from kRows on the first call, so that getName can return
// a reference instead of building a name each time.
const std::array<Data, ParameterTypes::MAX_PARAMETER>& names()
{
   // Allocated and never deleted, so the references stay valid even for code that runs while
   // static objects are being destroyed. The language runs this initialiser once, also when
   // several threads arrive together.
   static const auto& n = *new std::array<Data, ParameterTypes::MAX_PARAMETER>([] {
      std::array<Data, ParameterTypes::MAX_PARAMETER> a;
      for (int i = 0; i < ParameterTypes::MAX_PARAMETER; ++i)
      {
         a[i] = Data(kRows[i].name);
      }
      return a;
   }());
   return n;
}

// Takes an int so that numbers that are not enumerators can be tested too. UNKNOWN (-1) and
// MAX_PARAMETER (100) both fail.
bool inRange(int type)
{
   return type >= 0 && type < ParameterTypes::MAX_PARAMETER;
}

}  // namespace

// The hash leaves at most one candidate, which is then compared in full. The text needs no
// terminating null, as just its len bytes are read. The result points into static storage, so the
// caller must not free it.
const ParameterHash::Entry* ParameterHash::in_word_set(const char* str, unsigned int len)
{
   // Built in the order of kParamWords, so the position found there also selects the entry. The
   // name comes from kRows, so a match on ADDTRANSPORT gives back the spelling addTransport.
   static const auto entries = [] {
      std::array<Entry, sizeof(kParamWords) / sizeof(kParamWords[0])> e{};
      for (size_t i = 0; i < e.size(); ++i)
      {
         e[i] = Entry{kRows[kParamWords[i].type].name,
                      static_cast<ParameterTypes::Type>(kParamWords[i].type)};
      }
      return e;
   }();

   // 13 is the length of the longest word, +sip.instance. The limit also bounds the sum below to
   // 13 + 13 * 477 = 6214, so it cannot overflow.
   if (str == nullptr || len == 0 || len > 13)
   {
      return nullptr;
   }
   // Unsigned, so that a byte of 0x80 or above indexes the upper half of kParamAsso and not a
   // negative position.
   const unsigned char* p = reinterpret_cast<const unsigned char*>(str);
   unsigned int hash = len;
   for (unsigned int i = 0; i < len; ++i)
   {
      hash += kParamAsso[p[i]];
   }
   // Must come before the read of kParamIndex, which ends at this slot. A digit weighs 477, so a
   // name with a digit in it stops here.
   if (hash > static_cast<unsigned int>(kParamMaxHash))
   {
      return nullptr;
   }
   const int index = kParamIndex[hash];
   if (index < 0)
   {
      return nullptr;
   }
   // The sum ignores the order of the bytes, so "pm" lands on slot 21 just like "mp" and is turned
   // away by the compare below. Checking the length first keeps that compare within the word.
   const ParamWord& w = kParamWords[index];
   if (static_cast<unsigned int>(w.len) != len)
   {
      return nullptr;
   }
   // Both cases of a letter weigh the same in the hash, so the compare has to ignore case as well.
   for (unsigned int i = 0; i < len; ++i)
   {
      if (lowerAscii(p[i]) != static_cast<unsigned char>(w.name[i]))
      {
         return nullptr;
      }
   }
   return &entries[static_cast<size_t>(index)];
}

// The other functions accept UNKNOWN, so a caller may pass the result on untested: getKind then
// gives Data and createParam gives null.
ParameterTypes::Type ParameterTypes::getType(const char* name, unsigned int len)
{
   const ParameterHash::Entry* e = ParameterHash::in_word_set(name, len);
   return e ? e->type : UNKNOWN;
}

const Data& ParameterTypes::getName(int type)
{
   return inRange(type) ? names()[static_cast<size_t>(type)] : Data::Empty();
}

// Reads the literal in kRows without building the Data names. Out of range the result is an empty
// string and not null, so it can be used as a C string either way.
const char* ParameterTypes::getNameText(int type)
{
   return inRange(type) ? kRows[type].name : "";
}

// A type outside the table is reported as Kind::Data, so the result alone does not tell whether
// the row exists.
ParameterTypes::Kind ParameterTypes::getKind(Type type)
{
   return inRange(type) ? kRows[type].kind : Kind::Data;
}

// The range test must come first, since UNKNOWN would index before the start of kRows. The inner
// brackets are needed because != binds tighter than &.
bool ParameterTypes::isRecognisedIn(Type type, ParamClass cls)
{
   return inRange(type) && (kRows[type].classes & bit(cls)) != 0;
}

// kFactories is filled by position, so its order must be that of ParamClass. cls has to be one of
// the ten classes; Count would be one past the end.
const ParameterTypes::FactoryTable& ParameterTypes::factories(ParamClass cls)
{
   return kFactories[static_cast<int>(cls)];
}

// On null no factory was called, so the buffer still stands just after the name and the caller can
// deal with the value in another way. Otherwise the caller owns the object and has to release it
// with the pool given here.
Parameter* ParameterTypes::createParam(ParamClass cls, Type type, ParseBuffer& pb,
                                       const std::bitset<256>& terminators, PoolBase* pool)
{
   // The cast covers both ends with one compare: UNKNOWN, -1, becomes the largest unsigned value
   // and is rejected together with 100 and above.
   if (static_cast<unsigned int>(type) >= static_cast<unsigned int>(MAX_PARAMETER))
   {
      return nullptr;
   }
   // A valid row can still be null here, such as lr when the class is Via.
   const Factory f = kFactories[static_cast<int>(cls)][static_cast<size_t>(type)];
   return f ? f(type, pb, terminators, pool) : nullptr;
}

}  // namespace resip
