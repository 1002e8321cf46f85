#pragma once
// Server for the device's call-quality metrics service: a system peer on the abstract local
// socket "SIPMETRICS" switches SIP message copies on ("startimslog") and off ("stopimslog").
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "runtime/Singleton.h"

class ZelIms;

class LoretMetricHandler : public Singleton<LoretMetricHandler> {
 public:
  static constexpr const char* kSocketName = "SIPMETRICS";
  static constexpr const char* kFeatureKey = "YorfFeature_Common_SupportLoret";
  static constexpr int kHeaderSize = 24;
  static constexpr int kMaxTextLength = 3072;  // texts must be shorter
  static constexpr int kDirectionSent = 1;
  static constexpr int kDirectionReceived = 2;
  // How long the listening socket rests after accept ran out of descriptors or memory.
  static constexpr int kAcceptBackoffMs = 250;

  LoretMetricHandler();
  virtual ~LoretMetricHandler();

  static bool IsLoretEnabled(ZelIms* ims);
  bool StartLoretServer();
  void StopLoretServer();
  static bool IsLoretLoggingStarted();
  // Sends one record to the peer without blocking; false when nothing (or not all) was sent.
  bool SendLoretSIPData(int direction, char const* text, int length);

  // The modem voice engine's metrics switch. The media layer sits above this one, so it
  // installs the call (AudioInterfaceFactory::GetAudioInterface("DROMO")->SetLoretMetrics);
  // none installed means no engine to tell.
  static void SetEngineMetricsSwitch(std::function<void(bool)> engineSwitch);

  void Run();
  bool HandleClientConnection(int& client, int listening);
  bool ValidateClient(int fd);
  void HandleSIPMetricCommand(char const* command);
  void StartLoretLogging();
  void StopLoretLogging();
  int closeMetricConn(int& fd);

 private:
  // Runs one unit of the server's work; what it throws is logged.
  template <typename Work>
  static void Guarded(const char* what, Work work);
  // Reads what client slot i sent and carries out its command (or its close).
  void ServeClient(int i);
  void closeClients();
  static void switchEngineMetrics(bool on);

  int mListenFd[2];
  int mClientFd[2];
  int mStopPipe[2];
  // Server thread only: until when the listening sockets are left out of the poll.
  bool mAcceptPaused = false;
  std::chrono::steady_clock::time_point mAcceptResume;
  std::thread mThread;
  // Guards the client descriptors: the server thread closes and replaces them while the SIP
  // threads send on client 0.
  std::mutex mClientMutex;

  static std::atomic<bool> mStatus;
};
