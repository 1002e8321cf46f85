// The SUBSCRIBE requests of every package, their refresh and removal, and the 200 OK to a
// NOTIFY: carrier rules, resource lists parsed back (gzip bodies inflated first), in-dialog
// identity of the conference subscription. Every message built is linted.
#include <libxml/parser.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "msgcreator/SubscribeMsgCreator.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/records/PresenceRecords.h"
#include "tests/msgcreator/CallFixture.h"

namespace {

using namespace calltest;

std::string Inflate(const std::string& gz) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 31), Z_OK);
  std::string out;
  char chunk[4096];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  int status = Z_OK;
  while (status == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof(chunk);
    status = inflate(&zs, Z_NO_FLUSH);
    out.append(chunk, sizeof(chunk) - zs.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

// The list name and the entry URIs of a resource list.
std::pair<std::string, std::vector<std::string>> ResourceList(const std::string& xml) {
  std::pair<std::string, std::vector<std::string>> result;
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
  EXPECT_NE(doc, nullptr) << xml;
  if (!doc) return result;
  xmlNodePtr list = xmlDocGetRootElement(doc)->children;
  while (list && list->type != XML_ELEMENT_NODE) list = list->next;
  if (list) {
    xmlChar* name = xmlGetProp(list, reinterpret_cast<const xmlChar*>("name"));
    result.first = reinterpret_cast<const char*>(name);
    xmlFree(name);
    for (xmlNodePtr e = list->children; e; e = e->next) {
      if (e->type != XML_ELEMENT_NODE) continue;
      xmlChar* uri = xmlGetProp(e, reinterpret_cast<const xmlChar*>("uri"));
      result.second.emplace_back(reinterpret_cast<const char*>(uri));
      xmlFree(uri);
    }
  }
  xmlFreeDoc(doc);
  return result;
}

class SubscribeTest : public CallTest {
 protected:
  SubscribeMsgCreator& Creator(ImsUserProfile* p) { return *p->mSubscribeMsgCreator; }
};

TEST_F(SubscribeTest, RegAndDialogSubscriptions) {
  struct Case {
    const char* name;
    int mno;
    bool explicitExpires;
    std::string event;
    std::string expires;
    bool instance;
  };
  const std::vector<Case> cases = {
      {"reg", 7, false, "reg", "600000", true},
      {"dialog", 7, false, "dialog", "600000", true},
      {"carrier 35 drops instance and tags", 35, false, "reg", "600000", false},
      {"carrier 98 drops the instance", 98, false, "reg", "600000", false},
      {"after 423 carrier 35 keeps both", 35, true, "reg", "1800", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    fields.featureIds = {9};
    ImsUserProfile* p = CallProfile(c.mno, fields);
    p->mUseSelfFork = true;
    resip::SipMessage out;
    const std::string subtype = c.event == "reg" ? "reginfo+xml" : "dialog-info+xml";
    ASSERT_EQ(c.explicitExpires
                  ? Creator(p).MakeSubscribe(&out, c.event, "application", subtype, 1800)
                  : Creator(p).MakeSubscribe(&out, c.event, "application", subtype),
              0);
    const std::string wire = Keep(out);
    EXPECT_EQ(wire.rfind("SUBSCRIBE " + p->mImpu + " SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_EQ(Line(wire, "Event"), c.event);
    EXPECT_EQ(Line(wire, "Expires"), c.expires);
    EXPECT_EQ(Line(wire, "Accept"), "application/" + subtype);
    EXPECT_EQ(Line(wire, "Contact").find("+sip.instance") != std::string::npos, c.instance)
        << Line(wire, "Contact");
  }
}

TEST_F(SubscribeTest, PresenceListAndSingleSubscriptions) {
  struct Case {
    const char* name;
    int mno;
    bool list;
    bool gzip;
    bool anonymous;
    std::string listName;
  };
  const std::vector<Case> cases = {
      {"list", 7, true, false, false, "list-1"},
      {"list gzip", 7, true, true, false, "list-1"},
      {"carrier 3 list", 3, true, false, false, "dummy-rfc5367"},
      {"single anonymous", 7, false, false, true, ""},
      {"Korean single", 5, false, false, false, ""},
  };
  const std::vector<std::string> uris = {"sip:+15550001@ims.example.net", "tel:+15550002"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(c.mno);
    PresenceSubscribeData data(uris, c.anonymous, c.list, c.gzip, 1200);
    resip::SipMessage out;
    ASSERT_EQ(Creator(p).MakeSubscribe(&out, &data), 0);
    // tshark reads a gzip body as it stands, not inflated: that one is only parsed back.
    const std::string wire = c.gzip ? Encode(out) : Keep(out);
    if (c.gzip) siplint::ExpectParsesBack(wire);
    EXPECT_EQ(Line(wire, "Event"), "presence");
    EXPECT_EQ(Line(wire, "Accept-Contact"), "*;+g.oma.sip-im;explicit;require");
    EXPECT_EQ(Line(wire, "Accept-Encoding"), "gzip");
    const std::string from = Line(wire, "From");
    EXPECT_EQ(from.find("\"Anonymous\"<sip:anonymous@anonymous.invalid>") != std::string::npos,
              c.anonymous) << from;
    EXPECT_NE(from.find(";tag="), std::string::npos);
    EXPECT_EQ(Line(wire, "Privacy").rfind("id", 0) == 0, c.mno == 5);
    if (!c.list) {
      EXPECT_EQ(wire.rfind("SUBSCRIBE " + uris[0] + " SIP/2.0\r\n", 0), 0u) << wire;
      EXPECT_EQ(Line(wire, "Expires"), "0");
      EXPECT_EQ(Line(wire, "Accept"), "application/pidf+xml, multipart/related");
      EXPECT_EQ(out.getContents(), nullptr);
      continue;
    }
    const std::string presList = c.mno == 3 ? ";pres-list=dummy-rfc5367" : "";
    EXPECT_EQ(wire.rfind("SUBSCRIBE " + p->mImpu + presList + " SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_NE(Line(wire, "To").find(p->mImpu + presList), std::string::npos);
    EXPECT_EQ(Line(wire, "Expires"), "1200");
    EXPECT_EQ(Line(wire, "Require"), "recipient-list-subscribe");
    EXPECT_NE(Line(wire, "Supported").find("eventlist"), std::string::npos);
    EXPECT_EQ(Line(wire, "Content-Disposition"), "recipient-list");
    EXPECT_EQ(Line(wire, "Content-Encoding"), c.gzip ? "gzip" : "");
    const resip::Data raw = out.getContents()->getBodyData();
    std::string body(raw.data(), raw.size());
    EXPECT_EQ(Line(wire, "Content-Length"), std::to_string(body.size()));
    if (c.gzip) body = Inflate(body);
    const auto list = ResourceList(body);
    EXPECT_EQ(list.first, c.listName);
    EXPECT_EQ(list.second, uris);
  }
  ImsUserProfile* p = CallProfile(7);
  PresenceSubscribeData none({}, false, false, false, 0);
  resip::SipMessage out;
  EXPECT_EQ(Creator(p).MakeSubscribe(&out, &none), -1);
}

TEST_F(SubscribeTest, CallConferenceSubscriptionIdentity) {
  struct Case {
    const char* name;
    int mno;
    bool inDialog;
    std::string expires;
    bool dialogCallId;
    bool dialogFromTag;
    bool toTag;
  };
  const std::vector<Case> cases = {
      {"carrier 14 in dialog", 14, true, "3600", true, true, true},
      {"carrier 15 in dialog", 15, true, "7200", true, true, true},
      {"carrier 4 in dialog: new From tag, no To tag", 4, true, "3600", true, false, false},
      {"carrier 5 in dialog: no To tag", 5, true, "3600", true, true, false},
      {"out of dialog", 14, false, "3600", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    // Some carriers send a Session-ID, which is hexadecimal.
    fields.text3 = "0123456789abcdef0123456789abcdef";
    ImsUserProfile* p = CallProfile(c.mno, fields);
    auto dialog = Dialog();
    BaseDialog::NameAddrs focus;
    focus.push_back(resip::NameAddr(
        resip::Data("<sip:focus@10.0.0.9:5060;transport=udp;isfocus>")));
    dialog->SetRemoteContact(focus);
    ConfSubscribeData data(dialog.get(), resip::NameAddr(resip::Data("<sip:conf@x.net>")),
                           c.inDialog, "", static_cast<CALL_DIRECTION>(1));
    resip::SipMessage out;
    ASSERT_EQ(Creator(p).MakeSubscribe(&out, &data), 0);
    const std::string wire = Keep(out);
    EXPECT_EQ(Line(wire, "Event"), "conference");
    EXPECT_EQ(Line(wire, "Expires"), c.expires);
    EXPECT_EQ(Line(wire, "Accept"), "application/conference-info+xml");
    EXPECT_EQ(Line(wire, "Call-ID") == "call-1@10.0.0.1", c.dialogCallId);
    EXPECT_EQ(Line(wire, "CSeq"), c.inDialog ? "3 SUBSCRIBE" : "1 SUBSCRIBE");
    EXPECT_EQ(Line(wire, "From").find("tag=local-tag") != std::string::npos, c.dialogFromTag);
    EXPECT_EQ(Line(wire, "To").find("tag=") != std::string::npos, c.toTag) << Line(wire, "To");
    if (c.mno == 5) {
      EXPECT_EQ(wire.rfind("SUBSCRIBE sip:focus@10.0.0.9:5060 SIP/2.0\r\n", 0), 0u) << wire;
    }
    // The dialog's counter is the call's: the subscription does not advance it.
    EXPECT_EQ(dialog->GetLocalCSeq(), 2u);
  }
}

TEST_F(SubscribeTest, GroupAndChatConferenceSubscriptions) {
  ImsUserProfile* p = CallProfile(7);
  mConfig.mGroupListUri = "sip:grouplist@rcs.example.net";
  GroupListSubscribeData groups(1, "key", 42);
  resip::SipMessage out;
  ASSERT_EQ(Creator(p).MakeSubscribe(&out, &groups), 0);
  std::string wire = Keep(out);
  EXPECT_EQ(wire.rfind("SUBSCRIBE sip:grouplist@rcs.example.net SIP/2.0\r\n", 0), 0u);
  EXPECT_EQ(Line(wire, "Event"), "grouplist");
  EXPECT_EQ(Line(wire, "Expires"), "0");
  EXPECT_EQ(Line(wire, "Content-Type"), "application/grouplist-ver+xml");
  EXPECT_NE(Body(wire).find("<grouplist-ver version=\"42\""), std::string::npos) << Body(wire);

  GroupInfoSubscribeData info(1, "key", "sip:group-7@rcs.example.net");
  ASSERT_EQ(Creator(p).MakeSubscribe(&out, &info), 0);
  wire = Keep(out);
  EXPECT_EQ(Line(wire, "Event"), "groupinfo");
  EXPECT_NE(Line(wire, "To").find("group-7"), std::string::npos);

  struct Case {
    const char* name;
    int mno;
    std::string tech;
    std::string acceptContact;
    bool telFrom;
  };
  const std::vector<Case> cases = {
      {"SIMPLE", 7, "SIMPLE", "*;+g.oma.sip-im", false},
      {"SIMPLE Korean", 5, "SIMPLE", "*;+g.oma.sip-im;require;explicit", false},
      {"CPM", 7, "CPM",
       "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session\"", false},
      {"carrier 1 tel identity", 1, "SIMPLE", "*;+g.oma.sip-im", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* q = CallProfile(c.mno);
    q->mImTech = c.tech;
    q->mImpu = "sip:+15550003333@ims.example.net";
    BaseDialog::NameAddrs contacts;
    contacts.push_back(resip::NameAddr(resip::Data("<sip:focus@chat.example.net>")));
    ImConferenceSubscribeData chat(1, resip::NameAddr(resip::Data("<sip:chat@x.net>")), contacts,
                                   "conference", "application", "conference-info+xml");
    ASSERT_EQ(Creator(q).MakeSubscribe(&out, &chat), 0);
    wire = Keep(out);
    EXPECT_EQ(wire.rfind("SUBSCRIBE sip:focus@chat.example.net SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_EQ(Line(wire, "Expires"), "3600");
    EXPECT_EQ(Line(wire, "Accept-Contact"), c.acceptContact);
    EXPECT_EQ(Line(wire, "P-Preferred-Service"),
              "urn:urn-7:3gpp-service.ims.icsi.oma.cpm.session.group");
    EXPECT_EQ(Line(wire, "From").find("<tel:+15550003333>") != std::string::npos, c.telFrom)
        << Line(wire, "From");
  }
}

TEST_F(SubscribeTest, RefreshRemovalAndAnswer) {
  struct Case {
    const char* name;
    int mno;
    std::string target;
    std::string refreshUri;
  };
  const std::vector<Case> cases = {
      {"other carrier keeps the Request-URI", 7, "", "sip:user@ims.example.net"},
      {"China carrier: the reg Contact", 9, "", "sip:scscf@10.0.0.20:5060"},
      {"China carrier: the given target", 17, "sip:other@10.0.0.21", "sip:other@10.0.0.21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(c.mno);
    p->mRegSubscribeContact = "sip:scscf@10.0.0.20:5060";
    resip::SipMessage first;
    ASSERT_EQ(Creator(p).MakeSubscribe(&first, "reg", "application", "reginfo+xml"), 0);
    auto dialog = Dialog();
    resip::SipMessage refresh;
    ASSERT_EQ(Creator(p).MakeReSubscribe(&first, &refresh, dialog.get(), c.target, 0), 0);
    std::string wire = Keep(refresh);
    EXPECT_EQ(wire.rfind("SUBSCRIBE " + c.refreshUri + " SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_EQ(Line(wire, "CSeq"), "2 SUBSCRIBE");
    EXPECT_EQ(Line(wire, "Call-ID"), Line(Encode(first), "Call-ID"));
    EXPECT_NE(Line(wire, "To").find("tag=peer-tag"), std::string::npos);
    EXPECT_NE(TopBranch(refresh), TopBranch(first));

    resip::SipMessage removal;
    ASSERT_EQ(Creator(p).MakeDeSubscribe(&refresh, &removal, dialog.get(), "", 9), 0);
    wire = Keep(removal);
    EXPECT_EQ(wire.rfind("SUBSCRIBE sip:scscf@10.0.0.20:5060 SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_EQ(Line(wire, "CSeq"), "9 SUBSCRIBE");
    EXPECT_EQ(Line(wire, "Expires"), "0");
    EXPECT_EQ(removal.getSipTimer().T1(), 30000u);
    EXPECT_EQ(Creator(p).MakeDeSubscribe(&refresh, &removal, nullptr, "", 0), -1);
  }

  ImsUserProfile* p = CallProfile(7);
  auto notify = PeerRequest("NOTIFY", 4, "Event: reg\nSubscription-State: active\n");
  ASSERT_TRUE(notify);
  resip::SipMessage ok;
  ASSERT_EQ(Creator(p).Make200OkForSubscribe(&ok, notify.get()), 0);
  const std::string wire = Keep(ok);
  EXPECT_EQ(wire.rfind("SIP/2.0 200 OK\r\n", 0), 0u) << wire;
  EXPECT_EQ(Line(wire, "CSeq"), "4 NOTIFY");
}

}  // namespace
