/*
 * Defines the numbering that ties parameter names, factories and typed access together.
 * ParameterTypes::Type numbers the rows 0 to 99, ParamClass numbers the header value classes, and
 * a pair of the two selects a factory. Parsing starts from text: getType gives the row and
 * createParam builds the object for the class at hand. Code that knows the parameter at compile
 * time uses a p_ descriptor, which carries the row, the name, the value's class and the header
 * classes that accept it. Both routes meet in the row number, so the descriptors and the row table
 * in ParameterTypes.cpp must change together.
 */
#pragma once

#include <array>
#include <bitset>

#include "rutil/Data.h"

namespace resip
{

// Declared and not included, since only pointers and references to these are used here.
// Parameter.h includes this header, so including it back would make a cycle.
class Parameter;
class ParseBuffer;
class PoolBase;

// The descriptors only name these classes in KindType aliases, so incomplete types are enough.
// Code that uses a value through its KindType must include the header of that kind.
class ExistsParameter;
class DataParameter;
class QuotedDataParameter;
class ExistsOrDataParameter;
class UInt32Parameter;
class QValueParameter;
class RportParameter;
class BranchParameter;

// These serve only as template arguments of ParamClassOf and Param, which do not need them to be
// complete. A header value class can therefore include this header before it is defined itself.
class NameAddr;
class Token;
class Uri;
class Via;
class Mime;
class Auth;
class CallID;
class GenericUri;
class ExpiresCategory;
class UInt32Category;

// The ten header value classes that carry parameters, each with its own factory table.
enum class ParamClass : unsigned char
{
   // The order counts twice: the number is the position of the class's table in kFactories and
   // also its bit in the row masks. Count, now 10, sizes the table array and is not a class. A new
   // class goes before it and needs its table in the matching position.
   NameAddr,
   Token,
   Uri,
   Via,
   Mime,
   Auth,
   CallID,
   GenericUri,
   ExpiresCategory,
   UInt32Category,
   Count
};

// Maps a header value class to its ParamClass.
template <class X>
struct ParamClassOf;

// The primary template has no definition, so a class without a specialisation fails to compile
// instead of picking a wrong table. The value is what createParam and factories take, which lets a
// template go from its header class to its factories.
template <>
struct ParamClassOf<NameAddr>
{
   static constexpr ParamClass value = ParamClass::NameAddr;
};
template <>
struct ParamClassOf<Token>
{
   static constexpr ParamClass value = ParamClass::Token;
};
template <>
struct ParamClassOf<Uri>
{
   static constexpr ParamClass value = ParamClass::Uri;
};
template <>
struct ParamClassOf<Via>
{
   static constexpr ParamClass value = ParamClass::Via;
};
template <>
struct ParamClassOf<Mime>
{
   static constexpr ParamClass value = ParamClass::Mime;
};
template <>
struct ParamClassOf<Auth>
{
   static constexpr ParamClass value = ParamClass::Auth;
};
template <>
struct ParamClassOf<CallID>
{
   static constexpr ParamClass value = ParamClass::CallID;
};
template <>
struct ParamClassOf<GenericUri>
{
   static constexpr ParamClass value = ParamClass::GenericUri;
};
template <>
struct ParamClassOf<ExpiresCategory>
{
   static constexpr ParamClass value = ParamClass::ExpiresCategory;
};
// Not the same thing as Kind::UInt32: this is a class that carries parameters, while a Kind says
// how a parameter's value is read. Its table has a single row, duration.
template <>
struct ParamClassOf<UInt32Category>
{
   static constexpr ParamClass value = ParamClass::UInt32Category;
};

// Has no data members and serves as a scope. The scope matters because the Type names are unscoped
// and many are common words, such as data, name and size.
class ParameterTypes
{
public:
   // The values are positions in the row table, the factory tables and the name array, so they
   // must run from 0 without gaps. Being unscoped, they convert to int without a cast, which
   // getName and getNameText make use of.
   enum Type
   {
      // What getType gives for a name that is not listed. It is negative so that it cannot be
      // mistaken for a row, and it must never be used as an index.
      UNKNOWN = -1,
      data = 0,
      control = 1,
      mobility = 2,
      description = 3,
      events = 4,
      priority = 5,
      methods = 6,
      schemes = 7,
      application = 8,
      video = 9,
      language = 10,
      type = 11,
      isFocus = 12,
      actor = 13,
      text = 14,
      cause = 15,
      extensions = 16,
      Instance = 17,
      regid = 18,
      ob = 19,
      pubGruu = 20,
      tempGruu = 21,
      gr = 22,
      accessType = 23,
      algorithm = 24,
      boundary = 25,
      branch = 26,
      charset = 27,
      cnonce = 28,
      comp = 29,
      dAlg = 30,
      dQop = 31,
      dVer = 32,
      directory = 33,
      domain = 34,
      duration = 35,
      expiration = 36,
      expires = 37,
      filename = 38,
      fromTag = 39,
      handling = 40,
      id = 41,
      lr = 42,
      maddr = 43,
      method = 44,
      micalg = 45,
      mode = 46,
      name = 47,
      nc = 48,
      nonce = 49,
      opaque = 50,
      permission = 51,
      protocol = 52,
      purpose = 53,
      q = 54,
      realm = 55,
      reason = 56,
      received = 57,
      require = 58,
      response = 59,
      retryAfter = 60,
      rinstance = 61,
      rport = 62,
      server = 63,
      site = 64,
      size = 65,
      smimeType = 66,
      stale = 67,
      tag = 68,
      toTag = 69,
      transport = 70,
      ttl = 71,
      uri = 72,
      user = 73,
      extension = 74,
      username = 75,
      earlyOnly = 76,
      refresher = 77,
      profileType = 78,
      vendor = 79,
      model = 80,
      version = 81,
      effectiveBy = 82,
      document = 83,
      appId = 84,
      networkUser = 85,
      url = 86,
      sigcompId = 87,
      qop = 88,
      index = 89,
      rc = 90,
      mp = 91,
      np = 92,
      qopOptions = 93,
      addTransport = 94,
      wsSrcIp = 95,
      wsSrcPort = 96,
      legid = 97,
      automata = 98,
      nextnonce = 99,
      // The number of rows and not a type itself. A new parameter needs a value before it, this
      // count raised, a row in kRows and a descriptor. For the name to be found in a message it
      // also needs a word, with the hash tables rebuilt to match.
      MAX_PARAMETER = 100
   };

   // The class that reads and writes a row's value.
   enum class Kind : unsigned char
   {
      // The enum is scoped for a reason: an unscoped Data here would hide resip::Data inside this
      // class, where getName returns it.
      Exists,
      Data,
      QuotedData,
      ExistsOrData,
      UInt32,
      QValue,
      Rport,
      Branch
   };

   // Builds a parameter of a row from a parse buffer standing just after its name, in
   // the given pool.
   using Factory = Parameter* (*)(Type type, ParseBuffer& pb,
                                  const std::bitset<256>& terminators, PoolBase* pool);
   using FactoryTable = std::array<Factory, MAX_PARAMETER>;

   // Row of a parameter name (ASCII case ignored), or UNKNOWN. "qop" always gives qop.
   static Type getType(const char* name, unsigned int len);

   // The wire name of a row; empty outside 0..99.
   static const Data& getName(int type);
   // For callers that need a plain C string; it points at a literal, so it stays valid for the
   // whole run.
   static const char* getNameText(int type);
   // A row has one kind in whichever class takes it: expires is UInt32 in both NameAddr and Token.
   static Kind getKind(Type type);
   // Whether the row is recognised in the class (its factory entry is set).
   static bool isRecognisedIn(Type type, ParamClass cls);

   // The class's factory table. The Branch row's entry is set once BranchParameter exists.
   static const FactoryTable& factories(ParamClass cls);
   // The class's parameter of a type, or null when the class does not take it (or the type
   // is outside 0..99).
   static Parameter* createParam(ParamClass cls, Type type, ParseBuffer& pb,
                                 const std::bitset<256>& terminators, PoolBase* pool);
};

// The word list of the parameter name lookup.
struct ParameterHash
{
   // The name points at a literal with static lifetime and has the row's own spelling, not the one
   // the caller looked up.
   struct Entry
   {
      const char* name;
      ParameterTypes::Type type;
   };
   // ParameterTypes::getType wraps this call and turns null into UNKNOWN. A caller that also wants
   // the name text can use the entry directly. A null or empty text gives null.
   static const Entry* in_word_set(const char* str, unsigned int len);
};

// Descriptors. ParamBase carries the row; Param<X> marks the classes that recognise it,
// so a category's typed accessors accept only its own rows.
class ParamBase
{
public:
   // Keeps the pointer and not a copy, so the name must outlive the descriptor, as a string
   // literal does. Nothing compares it with the row table: a different spelling here would make
   // name() and ParameterTypes::getName disagree for the same row.
   constexpr ParamBase(ParameterTypes::Type type, const char* name) : mType(type), mName(name) {}
   // The link from a descriptor to the tables: ParameterTypes::getKind(p_tag.getTypeNum()) gives
   // Kind::Data.
   constexpr ParameterTypes::Type getTypeNum() const { return mType; }
   constexpr const char* name() const { return mName; }

private:
   ParameterTypes::Type mType;
   const char* mName;
};

// An empty base used as a mark. A function that takes const Param<Uri>& accepts p_lr but not
// p_tag, because only p_lr converts to that base. The check happens in the compiler and needs no
// test at run time.
template <class X>
struct Param
{
};

// The descriptors all follow this pattern: the Param bases give the header classes, KindType the
// class of the value, and the constructor the row and its name. These must agree with the row in
// kRows. createParam builds the object from the row, so a KindType that differs would describe an
// object of another class.
struct data_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = ExistsParameter;
   constexpr data_Param() : ParamBase(ParameterTypes::data, "data") {}
};
// Inline, so that the source files that include this header share one object, and constexpr, so
// that it is ready before any run-time initialisation starts.
inline constexpr data_Param p_data{};

struct control_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = ExistsParameter;
   constexpr control_Param() : ParamBase(ParameterTypes::control, "control") {}
};
inline constexpr control_Param p_control{};

struct mobility_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr mobility_Param() : ParamBase(ParameterTypes::mobility, "mobility") {}
};
inline constexpr mobility_Param p_mobility{};

struct description_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr description_Param() : ParamBase(ParameterTypes::description, "description") {}
};
inline constexpr description_Param p_description{};

struct events_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr events_Param() : ParamBase(ParameterTypes::events, "events") {}
};
inline constexpr events_Param p_events{};

struct priority_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr priority_Param() : ParamBase(ParameterTypes::priority, "priority") {}
};
inline constexpr priority_Param p_priority{};

// Differs from method in more than the last letter: methods is row 6, quoted and for NameAddr,
// while method is row 44, plain data for Uri. The different Param bases let the compiler catch a
// mix-up.
struct methods_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr methods_Param() : ParamBase(ParameterTypes::methods, "methods") {}
};
inline constexpr methods_Param p_methods{};

struct schemes_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr schemes_Param() : ParamBase(ParameterTypes::schemes, "schemes") {}
};
inline constexpr schemes_Param p_schemes{};

struct application_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = ExistsParameter;
   constexpr application_Param() : ParamBase(ParameterTypes::application, "application") {}
};
inline constexpr application_Param p_application{};

struct video_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = ExistsParameter;
   constexpr video_Param() : ParamBase(ParameterTypes::video, "video") {}
};
inline constexpr video_Param p_video{};

struct language_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr language_Param() : ParamBase(ParameterTypes::language, "language") {}
};
inline constexpr language_Param p_language{};

struct type_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr type_Param() : ParamBase(ParameterTypes::type, "type") {}
};
inline constexpr type_Param p_type{};

// The wire name is isfocus, without the capital. Matching ignores case, so isFocus in a message is
// found as well, but the name given back is isfocus.
struct isFocus_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = ExistsParameter;
   constexpr isFocus_Param() : ParamBase(ParameterTypes::isFocus, "isfocus") {}
};
inline constexpr isFocus_Param p_isFocus{};

struct actor_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr actor_Param() : ParamBase(ParameterTypes::actor, "actor") {}
};
inline constexpr actor_Param p_actor{};

// One Param base for each class that lists the row, here with mask 1 | 2 = 3. The descriptor
// converts equally well to either base, so a call to a function overloaded on both Param<NameAddr>
// and Param<Token> would be ambiguous.
struct text_Param : public ParamBase, public Param<NameAddr>, public Param<Token>
{
   using KindType = ExistsOrDataParameter;
   constexpr text_Param() : ParamBase(ParameterTypes::text, "text") {}
};
inline constexpr text_Param p_text{};

struct cause_Param : public ParamBase, public Param<Token>
{
   using KindType = UInt32Parameter;
   constexpr cause_Param() : ParamBase(ParameterTypes::cause, "cause") {}
};
inline constexpr cause_Param p_cause{};

struct extensions_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr extensions_Param() : ParamBase(ParameterTypes::extensions, "extensions") {}
};
inline constexpr extensions_Param p_extensions{};

// The wire name has a plus sign and a dot, which an identifier cannot have. At 13 bytes it is the
// longest name and sets the length limit in in_word_set; a longer name would need that limit
// raised.
struct Instance_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr Instance_Param() : ParamBase(ParameterTypes::Instance, "+sip.instance") {}
};
inline constexpr Instance_Param p_Instance{};

// Identifiers drop the hyphens of the wire name, as here and in pubGruu for pub-gruu. The lookup
// does not: regid without its hyphen is not found.
struct regid_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = UInt32Parameter;
   constexpr regid_Param() : ParamBase(ParameterTypes::regid, "reg-id") {}
};
inline constexpr regid_Param p_regid{};

struct ob_Param : public ParamBase, public Param<Uri>
{
   using KindType = ExistsParameter;
   constexpr ob_Param() : ParamBase(ParameterTypes::ob, "ob") {}
};
inline constexpr ob_Param p_ob{};

struct pubGruu_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr pubGruu_Param() : ParamBase(ParameterTypes::pubGruu, "pub-gruu") {}
};
inline constexpr pubGruu_Param p_pubGruu{};

struct tempGruu_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = QuotedDataParameter;
   constexpr tempGruu_Param() : ParamBase(ParameterTypes::tempGruu, "temp-gruu") {}
};
inline constexpr tempGruu_Param p_tempGruu{};

// Of the kind that covers both forms, since gr can stand bare, as in ;gr, or have a value, as in
// ;gr=abc. text is the only other row of this kind.
struct gr_Param : public ParamBase, public Param<Uri>
{
   using KindType = ExistsOrDataParameter;
   constexpr gr_Param() : ParamBase(ParameterTypes::gr, "gr") {}
};
inline constexpr gr_Param p_gr{};

struct accessType_Param : public ParamBase, public Param<Mime>
{
   using KindType = DataParameter;
   constexpr accessType_Param() : ParamBase(ParameterTypes::accessType, "access-type") {}
};
inline constexpr accessType_Param p_accessType{};

struct algorithm_Param : public ParamBase, public Param<Auth>
{
   using KindType = DataParameter;
   constexpr algorithm_Param() : ParamBase(ParameterTypes::algorithm, "algorithm") {}
};
inline constexpr algorithm_Param p_algorithm{};

struct boundary_Param : public ParamBase, public Param<Mime>
{
   using KindType = DataParameter;
   constexpr boundary_Param() : ParamBase(ParameterTypes::boundary, "boundary") {}
};
inline constexpr boundary_Param p_boundary{};

// The only row of its kind, and taken by Via alone. For any other class createParam gives null for
// it.
struct branch_Param : public ParamBase, public Param<Via>
{
   using KindType = BranchParameter;
   constexpr branch_Param() : ParamBase(ParameterTypes::branch, "branch") {}
};
inline constexpr branch_Param p_branch{};

struct charset_Param : public ParamBase, public Param<Mime>
{
   using KindType = DataParameter;
   constexpr charset_Param() : ParamBase(ParameterTypes::charset, "charset") {}
};
inline constexpr charset_Param p_charset{};

struct cnonce_Param : public ParamBase, public Param<Auth>
{
   using KindType = QuotedDataParameter;
   constexpr cnonce_Param() : ParamBase(ParameterTypes::cnonce, "cnonce") {}
};
inline constexpr cnonce_Param p_cnonce{};

// Shared by Uri and Via, with mask 4 | 8 = 12, as maddr, ttl and sigcomp-id are. Both tables hold
// the same factory, so only the terminators passed in can make the reading differ.
struct comp_Param : public ParamBase, public Param<Uri>, public Param<Via>
{
   using KindType = DataParameter;
   constexpr comp_Param() : ParamBase(ParameterTypes::comp, "comp") {}
};
inline constexpr comp_Param p_comp{};

struct dAlg_Param : public ParamBase, public Param<Token>
{
   using KindType = DataParameter;
   constexpr dAlg_Param() : ParamBase(ParameterTypes::dAlg, "d-alg") {}
};
inline constexpr dAlg_Param p_dAlg{};

struct dQop_Param : public ParamBase, public Param<Token>
{
   using KindType = DataParameter;
   constexpr dQop_Param() : ParamBase(ParameterTypes::dQop, "d-qop") {}
};
inline constexpr dQop_Param p_dQop{};

// Quoted, unlike its neighbours d-alg and d-qop, which are plain data. All three are Token rows,
// so the header class gives no hint of the difference.
struct dVer_Param : public ParamBase, public Param<Token>
{
   using KindType = QuotedDataParameter;
   constexpr dVer_Param() : ParamBase(ParameterTypes::dVer, "d-ver") {}
};
inline constexpr dVer_Param p_dVer{};

struct directory_Param : public ParamBase, public Param<Mime>
{
   using KindType = DataParameter;
   constexpr directory_Param() : ParamBase(ParameterTypes::directory, "directory") {}
};
inline constexpr directory_Param p_directory{};

struct domain_Param : public ParamBase, public Param<Auth>
{
   using KindType = QuotedDataParameter;
   constexpr domain_Param() : ParamBase(ParameterTypes::domain, "domain") {}
};
inline constexpr domain_Param p_domain{};

// The one row that UInt32Category takes. It is a Uri row too, so bits 2 and 9 are set and the mask
// is 4 | 512 = 516.
struct duration_Param : public ParamBase, public Param<Uri>, public Param<UInt32Category>
{
   using KindType = UInt32Parameter;
   constexpr duration_Param() : ParamBase(ParameterTypes::duration, "duration") {}
};
inline constexpr duration_Param p_duration{};

struct expiration_Param : public ParamBase, public Param<Mime>
{
   using KindType = QuotedDataParameter;
   constexpr expiration_Param() : ParamBase(ParameterTypes::expiration, "expiration") {}
};
inline constexpr expiration_Param p_expiration{};

// Easily confused with expiration, which is row 36: that one is quoted text for Mime, while
// expires is a number for NameAddr and Token.
struct expires_Param : public ParamBase, public Param<NameAddr>, public Param<Token>
{
   using KindType = UInt32Parameter;
   constexpr expires_Param() : ParamBase(ParameterTypes::expires, "expires") {}
};
inline constexpr expires_Param p_expires{};

struct filename_Param : public ParamBase, public Param<Token>
{
   using KindType = DataParameter;
   constexpr filename_Param() : ParamBase(ParameterTypes::filename, "filename") {}
};
inline constexpr filename_Param p_filename{};

// Token and CallID are bits 1 and 6, so the mask is 2 | 64 = 66, the same as for to-tag. The plain
// tag row belongs to NameAddr alone, so p_tag cannot stand in for either of them.
struct fromTag_Param : public ParamBase, public Param<Token>, public Param<CallID>
{
   using KindType = DataParameter;
   constexpr fromTag_Param() : ParamBase(ParameterTypes::fromTag, "from-tag") {}
};
inline constexpr fromTag_Param p_fromTag{};

struct handling_Param : public ParamBase, public Param<Token>
{
   using KindType = DataParameter;
   constexpr handling_Param() : ParamBase(ParameterTypes::handling, "handling") {}
};
inline constexpr handling_Param p_handling{};

struct id_Param : public ParamBase, public Param<Token>
{
   using KindType = DataParameter;
   constexpr id_Param() : ParamBase(ParameterTypes::id, "id") {}
};
inline constexpr id_Param p_id{};

struct lr_Param : public ParamBase, public Param<Uri>
{
   using KindType = ExistsParameter;
   constexpr lr_Param() : ParamBase(ParameterTypes::lr, "lr") {}
};
inline constexpr lr_Param p_lr{};

struct maddr_Param : public ParamBase, public Param<Uri>, public Param<Via>
{
   using KindType = DataParameter;
   constexpr maddr_Param() : ParamBase(ParameterTypes::maddr, "maddr") {}
};
inline constexpr maddr_Param p_maddr{};

struct method_Param : public ParamBase, public Param<Uri>
{
   using KindType = DataParameter;
   constexpr method_Param() : ParamBase(ParameterTypes::method, "method") {}
};
inline constexpr method_Param p_method{};

struct micalg_Param : public ParamBase, public Param<Mime>
{
   using KindType = DataParameter;
   constexpr micalg_Param() : ParamBase(ParameterTypes::micalg, "micalg") {}
};
inline constexpr micalg_Param p_micalg{};

struct mode_Param : public ParamBase, public Param<Mime>
{
   using KindType = DataParameter;
   constexpr mode_Param() : ParamBase(ParameterTypes::mode, "mode") {}
};
inline constexpr mode_Param p_mode{};

struct name_Param : public ParamBase, public Param<Mime>
{
   using KindType = DataParameter;
   constexpr name_Param() : ParamBase(ParameterTypes::name, "name") {}
};
inline constexpr name_Param p_name{};

// The nonce count of digest authentication, which is eight hexadecimal digits such as 0000000a. It
// is data and not a number because the digest is computed over the text as written, with its
// leading zeros.
struct nc_Param : public ParamBase, public Param<Auth>
{
   using KindType = DataParameter;
   constexpr nc_Param() : ParamBase(ParameterTypes::nc, "nc") {}
};
inline constexpr nc_Param p_nc{};

struct nonce_Param : public ParamBase, public Param<Auth>
{
   using KindType = QuotedDataParameter;
   constexpr nonce_Param() : ParamBase(ParameterTypes::nonce, "nonce") {}
};
inline constexpr nonce_Param p_nonce{};

struct opaque_Param : public ParamBase, public Param<Auth>
{
   using KindType = QuotedDataParameter;
   constexpr opaque_Param() : ParamBase(ParameterTypes::opaque, "opaque") {}
};
inline constexpr opaque_Param p_opaque{};

struct permission_Param : public ParamBase, public Param<Mime>
{
   using KindType = DataParameter;
   constexpr permission_Param() : ParamBase(ParameterTypes::permission, "permission") {}
};
inline constexpr permission_Param p_permission{};

struct protocol_Param : public ParamBase, public Param<Mime>
{
   using KindType = QuotedDataParameter;
   constexpr protocol_Param() : ParamBase(ParameterTypes::protocol, "protocol") {}
};
inline constexpr protocol_Param p_protocol{};

// The one row that GenericUri takes; any other type gives null from createParam for that class.
struct purpose_Param : public ParamBase, public Param<GenericUri>
{
   using KindType = DataParameter;
   constexpr purpose_Param() : ParamBase(ParameterTypes::purpose, "purpose") {}
};
inline constexpr purpose_Param p_purpose{};

// The only row with three classes, so the same factory stands in three tables. It is also the
// shortest name, with the hash 1 + 63 = 64.
struct q_Param : public ParamBase, public Param<NameAddr>, public Param<Token>, public Param<Mime>
{
   using KindType = QValueParameter;
   constexpr q_Param() : ParamBase(ParameterTypes::q, "q") {}
};
inline constexpr q_Param p_q{};

struct realm_Param : public ParamBase, public Param<Auth>
{
   using KindType = QuotedDataParameter;
   constexpr realm_Param() : ParamBase(ParameterTypes::realm, "realm") {}
};
inline constexpr realm_Param p_realm{};

struct reason_Param : public ParamBase, public Param<Token>
{
   using KindType = DataParameter;
   constexpr reason_Param() : ParamBase(ParameterTypes::reason, "reason") {}
};
inline constexpr reason_Param p_reason{};

struct received_Param : public ParamBase, public Param<Via>
{
   using KindType = DataParameter;
   constexpr received_Param() : ParamBase(ParameterTypes::received, "received") {}
};
inline constexpr received_Param p_received{};

struct require_Param : public ParamBase, public Param<Token>
{
   using KindType = DataParameter;
   constexpr require_Param() : ParamBase(ParameterTypes::require, "require") {}
};
inline constexpr require_Param p_require{};

struct response_Param : public ParamBase, public Param<Auth>
{
   using KindType = QuotedDataParameter;
   constexpr response_Param() : ParamBase(ParameterTypes::response, "response") {}
};
inline constexpr response_Param p_response{};

struct retryAfter_Param : public ParamBase, public Param<Token>
{
   using KindType = UInt32Parameter;
   constexpr retryAfter_Param() : ParamBase(ParameterTypes::retryAfter, "retry-after") {}
};
inline constexpr retryAfter_Param p_retryAfter{};

struct rinstance_Param : public ParamBase, public Param<Uri>
{
   using KindType = DataParameter;
   constexpr rinstance_Param() : ParamBase(ParameterTypes::rinstance, "rinstance") {}
};
inline constexpr rinstance_Param p_rinstance{};

// Has a kind of its own because the parameter comes in two forms: a request can carry it bare, as
// ;rport, and the response fills in the port, as in ;rport=5060.
struct rport_Param : public ParamBase, public Param<Via>
{
   using KindType = RportParameter;
   constexpr rport_Param() : ParamBase(ParameterTypes::rport, "rport") {}
};
inline constexpr rport_Param p_rport{};

struct server_Param : public ParamBase, public Param<Mime>
{
   using KindType = DataParameter;
   constexpr server_Param() : ParamBase(ParameterTypes::server, "server") {}
};
inline constexpr server_Param p_server{};

struct site_Param : public ParamBase, public Param<Mime>
{
   using KindType = DataParameter;
   constexpr site_Param() : ParamBase(ParameterTypes::site, "site") {}
};
inline constexpr site_Param p_site{};

// The kind is DataParameter and not UInt32Parameter, so code that wants a number has to convert
// the text and handle text that is not one.
struct size_Param : public ParamBase, public Param<Mime>
{
   using KindType = DataParameter;
   constexpr size_Param() : ParamBase(ParameterTypes::size, "size") {}
};
inline constexpr size_Param p_size{};

struct smimeType_Param : public ParamBase, public Param<Mime>
{
   using KindType = DataParameter;
   constexpr smimeType_Param() : ParamBase(ParameterTypes::smimeType, "smime-type") {}
};
inline constexpr smimeType_Param p_smimeType{};

struct stale_Param : public ParamBase, public Param<Auth>
{
   using KindType = DataParameter;
   constexpr stale_Param() : ParamBase(ParameterTypes::stale, "stale") {}
};
inline constexpr stale_Param p_stale{};

struct tag_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = DataParameter;
   constexpr tag_Param() : ParamBase(ParameterTypes::tag, "tag") {}
};
inline constexpr tag_Param p_tag{};

struct toTag_Param : public ParamBase, public Param<Token>, public Param<CallID>
{
   using KindType = DataParameter;
   constexpr toTag_Param() : ParamBase(ParameterTypes::toTag, "to-tag") {}
};
inline constexpr toTag_Param p_toTag{};

struct transport_Param : public ParamBase, public Param<Uri>
{
   using KindType = DataParameter;
   constexpr transport_Param() : ParamBase(ParameterTypes::transport, "transport") {}
};
inline constexpr transport_Param p_transport{};

struct ttl_Param : public ParamBase, public Param<Uri>, public Param<Via>
{
   using KindType = UInt32Parameter;
   constexpr ttl_Param() : ParamBase(ParameterTypes::ttl, "ttl") {}
};
inline constexpr ttl_Param p_ttl{};

// An Auth parameter that shares its name with the class Uri but is not accepted where Param<Uri>
// is asked for. Its value is quoted, as those of realm, nonce and response are.
struct uri_Param : public ParamBase, public Param<Auth>
{
   using KindType = QuotedDataParameter;
   constexpr uri_Param() : ParamBase(ParameterTypes::uri, "uri") {}
};
inline constexpr uri_Param p_uri{};

struct user_Param : public ParamBase, public Param<Uri>
{
   using KindType = DataParameter;
   constexpr user_Param() : ParamBase(ParameterTypes::user, "user") {}
};
inline constexpr user_Param p_user{};

// The wire name is ext; a lookup of the word extension gives UNKNOWN. extensions is another row,
// 16, which is quoted and belongs to NameAddr.
struct extension_Param : public ParamBase, public Param<Token>, public Param<Uri>
{
   using KindType = DataParameter;
   constexpr extension_Param() : ParamBase(ParameterTypes::extension, "ext") {}
};
inline constexpr extension_Param p_extension{};

struct username_Param : public ParamBase, public Param<Auth>
{
   using KindType = QuotedDataParameter;
   constexpr username_Param() : ParamBase(ParameterTypes::username, "username") {}
};
inline constexpr username_Param p_username{};

// CallID takes three rows: this one, which has no value to read, and from-tag and to-tag, which
// are data.
struct earlyOnly_Param : public ParamBase, public Param<CallID>
{
   using KindType = ExistsParameter;
   constexpr earlyOnly_Param() : ParamBase(ParameterTypes::earlyOnly, "early-only") {}
};
inline constexpr earlyOnly_Param p_earlyOnly{};

// The one row of ExpiresCategory. That class does not take the expires row, despite the name.
struct refresher_Param : public ParamBase, public Param<ExpiresCategory>
{
   using KindType = DataParameter;
   constexpr refresher_Param() : ParamBase(ParameterTypes::refresher, "refresher") {}
};
inline constexpr refresher_Param p_refresher{};

struct profileType_Param : public ParamBase, public Param<Token>
{
   using KindType = DataParameter;
   constexpr profileType_Param() : ParamBase(ParameterTypes::profileType, "profile-type") {}
};
inline constexpr profileType_Param p_profileType{};

// The Token rows nearby are mixed: vendor, model and version are quoted, while profile-type,
// document, app-id and network-user are plain data. The KindType has to be looked up and not
// inferred from a neighbour.
struct vendor_Param : public ParamBase, public Param<Token>
{
   using KindType = QuotedDataParameter;
   constexpr vendor_Param() : ParamBase(ParameterTypes::vendor, "vendor") {}
};
inline constexpr vendor_Param p_vendor{};

struct model_Param : public ParamBase, public Param<Token>
{
   using KindType = QuotedDataParameter;
   constexpr model_Param() : ParamBase(ParameterTypes::model, "model") {}
};
inline constexpr model_Param p_model{};

struct version_Param : public ParamBase, public Param<Token>
{
   using KindType = QuotedDataParameter;
   constexpr version_Param() : ParamBase(ParameterTypes::version, "version") {}
};
inline constexpr version_Param p_version{};

struct effectiveBy_Param : public ParamBase, public Param<Token>
{
   using KindType = UInt32Parameter;
   constexpr effectiveBy_Param() : ParamBase(ParameterTypes::effectiveBy, "effective-by") {}
};
inline constexpr effectiveBy_Param p_effectiveBy{};

struct document_Param : public ParamBase, public Param<Token>
{
   using KindType = DataParameter;
   constexpr document_Param() : ParamBase(ParameterTypes::document, "document") {}
};
inline constexpr document_Param p_document{};

struct appId_Param : public ParamBase, public Param<Token>
{
   using KindType = DataParameter;
   constexpr appId_Param() : ParamBase(ParameterTypes::appId, "app-id") {}
};
inline constexpr appId_Param p_appId{};

struct networkUser_Param : public ParamBase, public Param<Token>
{
   using KindType = DataParameter;
   constexpr networkUser_Param() : ParamBase(ParameterTypes::networkUser, "network-user") {}
};
inline constexpr networkUser_Param p_networkUser{};

struct url_Param : public ParamBase, public Param<Mime>
{
   using KindType = QuotedDataParameter;
   constexpr url_Param() : ParamBase(ParameterTypes::url, "url") {}
};
inline constexpr url_Param p_url{};

// Quoted in both Uri and Via, while comp, which has the same two classes, is plain data.
struct sigcompId_Param : public ParamBase, public Param<Uri>, public Param<Via>
{
   using KindType = QuotedDataParameter;
   constexpr sigcompId_Param() : ParamBase(ParameterTypes::sigcompId, "sigcomp-id") {}
};
inline constexpr sigcompId_Param p_sigcompId{};

// The first of two rows with this wire name. The lookup gives this one, so code that wants the
// other has to choose qopOptions itself.
struct qop_Param : public ParamBase, public Param<Auth>
{
   using KindType = DataParameter;
   constexpr qop_Param() : ParamBase(ParameterTypes::qop, "qop") {}
};
inline constexpr qop_Param p_qop{};

struct index_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = DataParameter;
   constexpr index_Param() : ParamBase(ParameterTypes::index, "index") {}
};
inline constexpr index_Param p_index{};

struct rc_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = DataParameter;
   constexpr rc_Param() : ParamBase(ParameterTypes::rc, "rc") {}
};
inline constexpr rc_Param p_rc{};

struct mp_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = DataParameter;
   constexpr mp_Param() : ParamBase(ParameterTypes::mp, "mp") {}
};
inline constexpr mp_Param p_mp{};

struct np_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = DataParameter;
   constexpr np_Param() : ParamBase(ParameterTypes::np, "np") {}
};
inline constexpr np_Param p_np{};

// Row 93 has a factory in the Auth table but no word in the hash. createParam builds it when given
// ParameterTypes::qopOptions, and its name is again qop, so the written name does not show which
// row it came from.
struct qopOptions_Param : public ParamBase, public Param<Auth>
{
   using KindType = DataParameter;
   constexpr qopOptions_Param() : ParamBase(ParameterTypes::qopOptions, "qop") {}
};
inline constexpr qopOptions_Param p_qopOptions{};

// The one name with a capital letter. The lookup also finds addtransport, but code that compares
// name() byte by byte must use this exact spelling.
struct addTransport_Param : public ParamBase, public Param<Uri>
{
   using KindType = ExistsParameter;
   constexpr addTransport_Param() : ParamBase(ParameterTypes::addTransport, "addTransport") {}
};
inline constexpr addTransport_Param p_addTransport{};

struct wsSrcIp_Param : public ParamBase, public Param<Uri>
{
   using KindType = DataParameter;
   constexpr wsSrcIp_Param() : ParamBase(ParameterTypes::wsSrcIp, "ws-src-ip") {}
};
inline constexpr wsSrcIp_Param p_wsSrcIp{};

// Goes with ws-src-ip but differs in kind: the address is data, the port UInt32Parameter. Both are
// Uri rows, so one URI can carry the two.
struct wsSrcPort_Param : public ParamBase, public Param<Uri>
{
   using KindType = UInt32Parameter;
   constexpr wsSrcPort_Param() : ParamBase(ParameterTypes::wsSrcPort, "ws-src-port") {}
};
inline constexpr wsSrcPort_Param p_wsSrcPort{};

struct legid_Param : public ParamBase, public Param<Uri>
{
   using KindType = UInt32Parameter;
   constexpr legid_Param() : ParamBase(ParameterTypes::legid, "legid") {}
};
inline constexpr legid_Param p_legid{};

// Exists rows like this one have no value to compare; code asks whether the parameter is present.
struct automata_Param : public ParamBase, public Param<NameAddr>
{
   using KindType = ExistsParameter;
   constexpr automata_Param() : ParamBase(ParameterTypes::automata, "automata") {}
};
inline constexpr automata_Param p_automata{};

// The last row, 99, one below MAX_PARAMETER. nonce is row 49 and has the same kind and class, so
// the compiler does not notice when one is used in place of the other.
struct nextnonce_Param : public ParamBase, public Param<Auth>
{
   using KindType = QuotedDataParameter;
   constexpr nextnonce_Param() : ParamBase(ParameterTypes::nextnonce, "nextnonce") {}
};
inline constexpr nextnonce_Param p_nextnonce{};

}  // namespace resip
