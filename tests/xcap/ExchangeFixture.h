#pragma once
// The XCAP session with its real states, the host of the tests, a loopback DNS that names
// the XCAP server and the BSF 127.0.0.1, and the XDM settings of one exchange.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "platform/clock.h"
#include "runtime/records/SsRecords.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/FakeDnsServer.h"
#include "tests/xcap/XcapSessionSupport.h"
#include "ua/ConfigManager.h"
#include "ua/DnsHelper.h"
#include "xcap/SSManager.h"
#include "xcap/SuppleStates.h"
#include "xcap/SupplementSession.h"

namespace xcaptest {

// The host learns the fields of the service answers: result, its text, the state.
inline void AddServiceCopiers() {
  static bool added = [] {
    zelhost::HarnessHost::Instance().AddCopier([](ImsData& r, zelhost::HostRecord& out) {
      auto put = [&out](int result, const std::string& text) {
        out.fields["result"] = std::to_string(result);
        out.fields["resultText"] = text;
      };
      if (auto* w = dynamic_cast<ResponseSSCommWaitInfo*>(&r)) {
        put(w->mResult, w->mResultText);
        out.fields["active"] = w->mActive ? "1" : "0";
      } else if (auto* b = dynamic_cast<ResponseSSBarrInfo*>(&r)) {
        put(b->mResult, b->mResultText);
        out.fields["active"] = b->mActive ? "1" : "0";
      } else if (auto* d = dynamic_cast<ResponseSSDivInfo*>(&r)) {
        put(d->mResult, d->mResultText);
        out.fields["active"] = d->mActive ? "1" : "0";
      } else if (auto* o = dynamic_cast<ResponseSSOIRInfo*>(&r)) {
        put(o->mResult, o->mResultText);
      } else if (auto* p = dynamic_cast<ResponseSSOIPInfo*>(&r)) {
        put(p->mResult, p->mResultText);
      } else if (auto* key = dynamic_cast<SSGetGbaKey*>(&r)) {
        out.fields["mode"] = key->mStr1;
        out.fields["ck"] = key->mStr2;
        out.fields["ik"] = key->mStr3;
        out.fields["challenge"] = key->mStr4;
        out.fields["lifetime"] = key->mStr5;
        out.fields["btid"] = key->mStr6;
        out.fields["naf"] = key->mStr7;
      } else if (auto* doc = dynamic_cast<ResponseSSSimservDocInfo*>(&r)) {
        put(doc->mResult, std::string());
        out.fields["document"] = doc->mDocument;
      } else {
        return false;
      }
      return true;
    });
    return true;
  }();
  (void)added;
}

class ExchangeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHost();
    AddServiceCopiers();
    session = Session();
    ASSERT_NE(session, nullptr);
    dns.Add("xcap.example.net", fakedns::kA, fakedns::A("127.0.0.1"));
    dns.Add("bsf.example.net", fakedns::kA, fakedns::A("127.0.0.1"));
    DnsHelper::SetServerPortForTest(dns.port());
    // Other tests of this binary put a probe under key 0: the real states come back.
    ASSERT_TRUE(OnScheduler([&] {
      session->DelState(SupplementSession::STATE_INITIAL);
      session->AddState(SupplementSession::STATE_INITIAL, new SuppleInitial());
      session->DelState(SupplementSession::STATE_WAIT_NAF);
      session->AddState(SupplementSession::STATE_WAIT_NAF, new SuppleWaitNaf());
      session->DelState(SupplementSession::STATE_WAIT_BSF);
      session->AddState(SupplementSession::STATE_WAIT_BSF, new SuppleWaitBsf());
      session->SetInitialState(SupplementSession::STATE_INITIAL);
      session->InitiateSessionInfo();
      session->ClearXcapBodyCache(true);
      session->mNafAddrList.clear();
      session->mBsfAddrList.clear();
      ZelIms::GetInstance()->GetSSManager()->mDnsServerList = {"127.0.0.1"};
    }));
    zelhost::HarnessHost::Instance().Clear();
  }
  void TearDown() override {
    OnScheduler([&] {
      session->AbortHttpExchange();
      session->InitiateSessionInfo();
      session->ResetDocumentCacheTimer();
      session->ClearXcapBodyCache(true);
      session->mNafAddrList.clear();
      session->mBsfAddrList.clear();
      session->SetInitialState(SupplementSession::STATE_INITIAL);
      ZelIms::GetInstance()->GetSSManager()->mDnsServerList.clear();
    });
    DnsHelper::SetServerPortForTest(0);
    platform::clock::SetTestOffsetMs(0);
    platform::clock::ClearTestWallClock();
    GlobalConfig* global = ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig();
    global->mXdmConfig = GlobalConfig::XDM_Config();
    global->mSsConfig = SsConfig();
  }
  GlobalConfig* Global() { return ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig(); }
  // The XCAP server on nafPort under the operator code; for 61, 14 (and 144) the addresses
  // given are used without DNS, for the others the loopback DNS answers.
  void Configure(int op, unsigned short nafPort, bool gba,
                 std::list<std::string> naf = {"127.0.0.1"}) {
    Xdm xdm;
    xdm.op = op;
    xdm.port = nafPort;
    xdm.nafHost = "xcap.example.net";
    SetXdm(xdm, 0);
    GlobalConfig* global = Global();
    global->mXdmConfig.mXdmStr1 = "alice";
    global->mXdmConfig.mXdmStr2 = "secret";
    global->mXdmConfig.mXdmStr6 = "Zel/1.0";
    global->mXdmConfig.mXdmFlag = gba;
    ASSERT_TRUE(OnScheduler([&] {
      session->mNafAddrList = naf;
      session->ResetNafInfo();
    }));
  }
  void ConfigureBsf(unsigned short port, std::list<std::string> bsf = {"127.0.0.1"}) {
    GlobalConfig* global = Global();
    global->mXdmConfig.mXdmStr5 = "bsf.example.net";
    global->mXdmConfig.mXdmInt2 = port;
    global->mXdmConfig.mXdmStr8 = "001010000000001@ims.example";
    ASSERT_TRUE(OnScheduler([&] { session->mBsfAddrList = bsf; }));
  }
  std::string CurrentState() {
    std::string name;
    OnScheduler([&] {
      if (session->GetCurrentState()) name = session->GetCurrentState()->GetName();
    });
    return name;
  }
  // Everything the scheduler had due has run.
  void Settle() { OnScheduler([] {}); }

  fakedns::FakeDnsServer dns;
  SupplementSession* session = nullptr;
};

}  // namespace xcaptest
