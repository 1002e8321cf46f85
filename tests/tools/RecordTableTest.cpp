// The host tool's field table against the record headers: every member of every request
// record it builds (and of the structures inside them) has a field, and every field's value
// reaches the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/PrimitiveData.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/ConfigData.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/records/UAProfileData.h"
#include "tests/tools/SharedHost.h"
#include "tools/imshost/FieldTable.h"
#include "tools/imshost/RequestRecords.h"

namespace {

using hosttest::SharedHost;
using imshost::Field;

// Every record header, as one text.
const std::string& Headers() {
  static const std::string text = [] {
    std::string all;
    for (const char* dir : {"runtime", "runtime/records"}) {
      const std::string path = std::string(ZEL_SOURCE_DIR) + "/" + dir;
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.path().extension() != ".h") continue;
        std::ifstream f(entry.path());
        std::stringstream s;
        s << f.rdbuf();
        all += s.str() + "\n";
      }
    }
    return all;
  }();
  return text;
}

// The data members a class or structure declares (and those of its bases but ImsData), read
// from its header: declarations at the class's own level that are not functions, types,
// aliases or static constants.
std::vector<std::string> DeclaredMembers(const std::string& type) {
  const std::string outer = type.substr(0, type.find('<'));
  const size_t colon = outer.rfind(':');
  const std::string name = outer.substr(colon == std::string::npos ? 0 : colon + 1);
  const std::string& text = Headers();
  std::smatch head;
  const std::regex start("(class|struct)( ZEL_EXPORT)? " + name + "\\b([^;{]*)\\{");
  if (!std::regex_search(text, head, start)) return {};
  std::vector<std::string> members;
  std::smatch base;
  const std::string bases = head[3].str();
  if (std::regex_search(bases, base, std::regex(":\\s*(public\\s+)?(\\w+)")) &&
      base[2].str() != "ImsData") {
    members = DeclaredMembers(base[2].str());
  }
  std::string body;
  int depth = 1;
  for (size_t i = head.position(0) + head.length(0); i < text.size() && depth > 0; ++i) {
    const char c = text[i];
    if (c == '{') ++depth;
    if (c == '}') --depth;
    if (depth == 1 && c != '{') body += c;
    if (depth == 1 && c == '}') body += ';';  // a nested type or inline body ends a statement
  }
  body = std::regex_replace(body, std::regex("//[^\n]*"), "");
  std::stringstream statements(body);
  for (std::string st; std::getline(statements, st, ';');) {
    st = std::regex_replace(st, std::regex("^\\s*((public|private|protected)\\s*:\\s*)*"), "");
    if (st.find('(') != std::string::npos) continue;
    static const std::regex skip("^(using|enum|static|friend|class|struct|typedef|template)\\b");
    if (std::regex_search(st, skip)) continue;
    std::smatch m;
    if (std::regex_search(st, m, std::regex("\\S\\s+\\*?(\\w+)\\s*(=[\\s\\S]*)?$")))
      members.push_back(m[1].str());
  }
  return members;
}

// Each member of `type` has a field; structures inside it are checked the same way.
void ExpectEveryMemberHasAField(const std::string& type, const std::vector<Field>& fields,
                                const std::set<std::string>& without = {}) {
  std::vector<std::string> members = DeclaredMembers(type);
  members.erase(std::remove_if(members.begin(), members.end(),
                               [&](const std::string& m) { return without.count(m) != 0; }),
                members.end());
  EXPECT_FALSE(members.empty()) << "no members read for " << type;
  std::set<std::string> covered;
  for (const Field& f : fields) covered.insert(f.member);
  for (const std::string& m : members)
    EXPECT_EQ(covered.count(m), 1u) << type << "::" << m << " has no field";
  for (const Field& f : fields) {
    EXPECT_NE(std::find(members.begin(), members.end(), f.member), members.end())
        << type << " field " << f.name << " names no member " << f.member;
    if (f.kind != Field::VALUE) ExpectEveryMemberHasAField(f.type, f.fields);
  }
}

TEST(RecordTableTest, EveryMemberOfEveryRequestRecordHasAField) {
  const auto table = imshost::RequestRecordTable();
  EXPECT_GE(table.size(), 60u);
  for (const auto& record : table) {
    SCOPED_TRACE(record.type);
    // Not the host's: the removal of a publication carries no document, and a DNS query's
    // reply handler is the library's own.
    std::set<std::string> without;
    if (record.requests.front() == 702) without.insert("mPresentity");
    if (record.type == "DnsQueryData") without.insert("mReplyTo");
    ExpectEveryMemberHasAField(record.type, *record.fields, without);
  }
  // The media configuration is all there, under its own prefix.
  std::vector<std::pair<std::string, std::string>> ua = imshost::RequestRecordFields(102);
  for (const char* path : {"media.pTime", "media.maxTime", "media.audioPort", "media.videoPort",
                           "media.audioCodec", "media.videoCodec", "media.h264720pLPayload"})
    EXPECT_NE(std::find_if(ua.begin(), ua.end(), [&](const auto& f) { return f.first == path; }),
              ua.end())
        << path;
}

// A value of the field's type that no constructor leaves there; "" for a type it cannot take.
std::string ValueFor(const std::string& type, int n, const std::string& now) {
  const std::string k = std::to_string(n);
  if (type == "flag") return now == "1" ? "0" : "1";
  if (type == "int" || type == "unsigned") return std::to_string(1000 + n);
  // An enumeration takes only its own values: 1 is one of every enumeration here.
  if (type == "number") return now == "1" ? "0" : "1";
  if (type == "text") return "v" + k;
  if (type == "list of text") return "a" + k + ",b" + k;
  if (type == "list of int" || type == "list of unsigned") return k + "," + std::to_string(n + 1);
  if (type == "list of number") return "0,1";
  if (type == "key:value list") return "k" + k + ":v" + k;
  return "";
}

// Every field path of every request record takes a value, which the built record then holds
// (as printed from its members). A list of structures is set at its second item.
TEST(RecordTableTest, EveryFieldReachesItsRecord) {
  SharedHost& host = SharedHost::Get();
  ASSERT_TRUE(host.loaded) << host.lib.Error();
  std::set<std::string> seenTypes;
  for (const auto& record : imshost::RequestRecordTable()) {
    const int reqId = record.requests.front();
    std::string error;
    // The record as built, for the defaults a flag is turned from.
    ImsData* plain = host.lib.NewRequestRecord(reqId, {}, &error);
    ASSERT_NE(plain, nullptr) << record.type << ": " << error;
    const std::map<std::string, std::string> before = imshost::ImsLibrary::FieldsOf(plain);
    delete plain;

    std::vector<std::pair<std::string, std::string>> paths;
    imshost::ListFields(*record.fields, "", &paths);
    std::vector<std::pair<std::string, std::string>> set;
    int n = 0;
    for (auto [path, type] : paths) {
      for (size_t at; (at = path.find("[N]")) != std::string::npos;) path.replace(at, 3, "[1]");
      const auto now = before.find(path);
      const std::string value = ValueFor(type, ++n, now == before.end() ? "" : now->second);
      ASSERT_FALSE(value.empty()) << record.type << " " << path << ": no test value for " << type;
      set.emplace_back(path, value);
    }
    ImsData* built = host.lib.NewRequestRecord(reqId, set, &error);
    ASSERT_NE(built, nullptr) << record.type << ": " << error;
    std::vector<imshost::RecordField> printed;
    ASSERT_TRUE(imshost::ReadRequestRecordFields(record.type, *built, &printed));
    std::map<std::string, std::string> got;
    for (const auto& f : printed) got[f.name] = f.Value();
    const std::string line = imshost::FormatFields(printed);
    for (const auto& [path, value] : set) {
      auto it = got.find(path);
      ASSERT_NE(it, got.end()) << record.type << " " << path << " not printed: " << line;
      // Secrets and message bodies are printed only as set.
      if (it->second == "***") continue;
      EXPECT_EQ(it->second, value) << record.type << " " << path;
    }

    // The same values straight from the members, where a path goes through a structure.
    if (record.type == "UAProfileData") {
      auto& u = *static_cast<UAProfileData*>(built);
      auto valueOf = [&](const std::string& path) {
        for (const auto& f : set)
          if (f.first == path) return f.second;
        return std::string();
      };
      EXPECT_EQ(std::to_string(u.mMediaConfig.pTime), valueOf("media.pTime"));
      EXPECT_EQ(std::to_string(u.mMediaConfig.maxTime), valueOf("media.maxTime"));
      EXPECT_EQ(std::to_string(u.mMediaConfig.audioPort), valueOf("media.audioPort"));
      EXPECT_EQ(u.mMediaConfig.audioCodec, valueOf("media.audioCodec"));
      EXPECT_EQ(std::to_string(u.mTimer1), valueOf("t1"));
      EXPECT_EQ(u.mProfileText1, valueOf("password"));
    } else if (record.type == "CallEndData") {
      auto& end = *static_cast<CallEndData*>(built);
      ASSERT_NE(end.mReason, nullptr);
      EXPECT_EQ(end.mReason->mProtocol, got.at("reason.protocol"));
    } else if (record.type == "RequestSendImMessage") {
      auto& m = *static_cast<RequestSendImMessage*>(built);
      ASSERT_EQ(m.mMessage->mRecRoutes.size(), 2u);
      EXPECT_EQ(m.mMessage->mRecRoutes[1].mNameAddr, got.at("message.recRoutes[1].nameAddr"));
      EXPECT_FALSE(m.mMessage->mBody.empty());
    } else if (record.type == "ConfigData") {
      // Set last, the tag list is the one written; a block's field alone tags it.
      std::string error2;
      ImsData* rcs = host.lib.NewRequestRecord(reqId, {{"rcsChunkSize", "2048"}}, &error2);
      ASSERT_NE(rcs, nullptr) << error2;
      EXPECT_EQ(static_cast<ConfigData*>(rcs)->mRcsInt1, 2048);
      EXPECT_EQ(static_cast<ConfigData*>(rcs)->mUpdated, std::vector<int>{ConfigData::UPDATED_RCS});
      delete rcs;
    }
    seenTypes.insert(record.type);
    delete built;  // through the library's destructor
  }
  for (const char* type : {"UAProfileData", "CallEndData", "RequestSendImMessage", "ConfigData"})
    EXPECT_EQ(seenTypes.count(type), 1u) << type;
}

// Items of lists and maps one by one, and what does not fit, with its reason.
TEST(RecordTableTest, ItemsAndKeysAreSetOneByOne) {
  SharedHost& host = SharedHost::Get();
  ASSERT_TRUE(host.loaded) << host.lib.Error();
  std::string error;
  ImsData* r = host.lib.NewRequestRecord(
      102, {{"services", "mmtel"}, {"services[2]", "a,b"}, {"profileList[0]", "x"}}, &error);
  ASSERT_NE(r, nullptr) << error;
  auto& u = *static_cast<UAProfileData*>(r);
  EXPECT_EQ(u.mServices, (std::vector<std::string>{"mmtel", "", "a,b"}));
  EXPECT_EQ(u.mProfileList, (std::list<std::string>{"x"}));
  delete r;
  r = host.lib.NewRequestRecord(201, {{"extraHeaders[X-A]", "1"}, {"extraHeaders[X-B]", "b:c"}},
                                &error);
  ASSERT_NE(r, nullptr) << error;
  EXPECT_EQ(static_cast<CallSetupData*>(r)->mExtraHeaders,
            (std::map<std::string, std::string>{{"X-A", "1"}, {"X-B", "b:c"}}));
  delete r;

  struct Bad {
    int reqId;
    const char* key;
    const char* value;
    const char* error;
  } bad[] = {
      {102, "media.nope", "1", "UAProfileData has no field media.nope"},
      {102, "media", "1", "UAProfileData field media: ImsMediaConfig is set field by field"},
      {102, "services[x]", "a", "bad index [x]"},
      {102, "services[1000]", "a", "bad index [1000]"},
      {102, "media.pTime", "-1", "UAProfileData field media.pTime: bad value -1"},
      {201, "extraHeaders[]", "a", "bad key []"},
      {504, "message.recRoutes[1]", "a", "name[N].field"},
      {504, "message.recRoutes[1].nope", "a", "has no field message.recRoutes[1].nope"},
  };
  for (const Bad& b : bad) {
    error.clear();
    EXPECT_EQ(host.lib.NewRequestRecord(b.reqId, {{b.key, b.value}}, &error), nullptr) << b.key;
    EXPECT_NE(error.find(b.error), std::string::npos) << b.key << ": " << error;
  }
}

// The requests that carry one plain value, or a user agent's handle and a value, are built as
// the library's own record types (through their exported constructors) with the values given,
// and the usage names them.
TEST(RecordTableTest, PlainValueAndPairRecordsAreTheLibrarysOwnTypes) {
  SharedHost& host = SharedHost::Get();
  ASSERT_TRUE(host.loaded) << host.lib.Error();
  std::string help;
  ASSERT_EQ(hosttest::RunHost("--help", &help), 0);
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Row {
    int reqId;
    const char* name;
    Fields fields;
    std::string type;
    std::function<bool(ImsData&)> holds;
  } rows[] = {
      {110, "REQUEST_UPDATE_VCE_CONFIG", {{"first", "3"}, {"second", "1"}}, "PairData<int, int>",
       [](ImsData& r) {
         return static_cast<PairData<int, int>&>(r).GetValue() == std::pair<int, int>(3, 1);
       }},
      {109, "REQUEST_UPDATE_FEATURE_TAG", {{"first", "4"}, {"second", "7,9"}},
       "PairData<int, std::vector<unsigned int, std::allocator<unsigned int> > >",
       [](ImsData& r) {
         auto& v = static_cast<PairData<int, std::vector<unsigned>>&>(r).GetValue();
         return v.first == 4 && v.second == std::vector<unsigned>{7, 9};
       }},
      {404, "REQUEST_MSG_SET_MSGAPP_INFO_TO_SIP_UA", {{"value", "app 1.0"}},
       "PrimitiveData<std::__cxx11::basic_string<char, std::char_traits<char>, "
       "std::allocator<char> > >",
       [](ImsData& r) { return static_cast<PrimitiveData<std::string>&>(r).GetValue() == "app 1.0"; }},
      {902, "REQUEST_X509_CERT_VERIFY_RESULT", {{"value", "true"}}, "PrimitiveData<bool>",
       [](ImsData& r) { return static_cast<PrimitiveData<bool>&>(r).GetValue(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(imshost::RequestRecordType(row.reqId), nullptr);
    EXPECT_EQ(imshost::RequestRecordType(row.reqId), row.type);
    std::string error;
    ImsData* r = host.lib.NewRequestRecord(row.reqId, row.fields, &error);
    ASSERT_NE(r, nullptr) << error;
    // The type comes from the library's virtual table.
    EXPECT_EQ(imshost::ImsLibrary::FieldsOf(r).at("type"), row.type);
    EXPECT_EQ(r->GetId(), row.reqId);
    EXPECT_TRUE(row.holds(*r));
    delete r;
    const std::string listed =
        row.type + ": " + row.name + "(" + std::to_string(row.reqId) + ")\n  " + row.fields[0].first;
    EXPECT_NE(help.find(listed), std::string::npos) << listed;
  }
}

// A script with a field its record lacks stops before anything is sent, naming the line; the
// usage lists the fields of each request record.
TEST(RecordTableTest, HostToolNamesTheLineOfAnUnknownFieldAndListsTheFields) {
  std::string out;
  EXPECT_EQ(hosttest::RunHost("2>&1 - <<'EOF'\n1 901 alarmId=1\n# media\n"
                              "2 REQUEST_UA_CREATION media.ptime=20\nEOF",
                              &out),
            2);
  EXPECT_NE(out.find("line 3: UAProfileData has no field media.ptime"), std::string::npos) << out;
  EXPECT_EQ(out.find("REQUEST trans=1"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(hosttest::RunHost("--help", &out), 0);
  for (const char* line : {"UAProfileData: REQUEST_UA_CREATION(102)\n", "\n  media.pTime ",
                           "\nRequestSendImMessage: REQUEST_IM_SENDMSG(504)\n",
                           "\n  message.recRoutes[N].nameAddr ", "name[N].field=value"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

}  // namespace
