#pragma once
// A group of descriptors, each with an event mask and the item told about its readiness.
// This implementation is driven by select: buildFdSet adds the group's descriptors to a
// set, processFdSet dispatches what select found. Used from one thread (the loop's).
#include <poll.h>

#include <cstddef>
#include <vector>

#include "rutil/FdSet.h"

namespace resip {

typedef unsigned short FdPollEventMask;
constexpr FdPollEventMask FPEM_Read = 0x0001;
constexpr FdPollEventMask FPEM_Write = 0x0002;
constexpr FdPollEventMask FPEM_Error = 0x0004;
// The item drains the descriptor until it would block (e.g. accepts until the queue is
// empty); 0x4001 is read, edge-triggered. Never part of a reported mask.
constexpr FdPollEventMask FPEM_Edge = 0x4000;

class FdPollItemIf {
 public:
  virtual ~FdPollItemIf() = default;
  // mask holds FPEM_Read, FPEM_Write and FPEM_Error bits. The item may delete itself or
  // other items of the group (through delPollItem) from here.
  virtual void processPollEvent(FdPollEventMask mask) = 0;
};

struct FdPollItemRecord;
typedef FdPollItemRecord* FdPollItemHandle;

class FdPollGrp {
 public:
  // The select-driven group; the name is accepted for compatibility and ignored.
  static FdPollGrp* create(const char* implName = nullptr);

  FdPollGrp();
  virtual ~FdPollGrp();
  FdPollGrp(const FdPollGrp&) = delete;
  FdPollGrp& operator=(const FdPollGrp&) = delete;

  virtual const char* getImplName() const { return "fdset"; }

  // Registers fd; null (logged) for a descriptor select cannot hold or a null item.
  virtual FdPollItemHandle addPollItem(int fd, FdPollEventMask mask, FdPollItemIf* item);
  virtual void modPollItem(FdPollItemHandle handle, FdPollEventMask newMask);
  // The item is not told anything after this, even later in the current dispatch.
  virtual void delPollItem(FdPollItemHandle handle);

  // Adds every descriptor by its mask: read bit to the read set, write bit to the write
  // set, error bit to the exception set.
  virtual void buildFdSet(FdSet& fdset) const;
  // Tells every item that was registered before this call what select found for it; a
  // pending socket error (POLLERR) is reported as FPEM_Error to the items registered with
  // that bit. True when any item was told.
  virtual bool processFdSet(FdSet& fdset);
  // Convenience loop step: build, select for at most ms (0: no wait), process.
  virtual bool waitAndProcess(int ms);

  size_t size() const;

 private:
  void reap();

  // What one dispatch works with, kept to spare the allocations of every pass.
  struct Scratch {
    std::vector<FdPollItemRecord*> snapshot;
    std::vector<short> errors;
    std::vector<pollfd> pfds;
    std::vector<size_t> index;
    void swap(Scratch& other) {
      snapshot.swap(other.snapshot);
      errors.swap(other.errors);
      pfds.swap(other.pfds);
      index.swap(other.index);
    }
  };

  std::vector<FdPollItemRecord*> mItems;
  Scratch mScratch;
  int mDispatchDepth = 0;
  bool mNeedReap = false;
};

}  // namespace resip
