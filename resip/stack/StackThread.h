#pragma once

#include "rutil/FdSet.h"
#include "rutil/ThreadIf.h"

namespace resip
{

class SipStack;

// The one thread that runs the stack: select over its descriptors until its next timer,
// then let it process.
//
// A subclass that overrides any of the hooks below must call shutdown() and join() in its
// own destructor: the thread calls the hooks, and by the time this destructor runs the
// subclass part is already gone.
class StackThread : public ThreadIf
{
public:
   explicit StackThread(SipStack& stack);
   ~StackThread() override;

   // Claims the stack's transports for this thread before it starts, so that transport
   // changes from other threads are posted to it from now on.
   void run() override;
   void thread() override;
   // Asks the loop to stop and wakes its select, so no second call is needed.
   void shutdown() override;

protected:
   virtual void buildFdSet(FdSet& fdset);
   virtual unsigned int getTimeTillNextProcessMS() const;
   virtual void preProcess() {}
   virtual void postProcess() {}

private:
   SipStack& mStack;
};

}  // namespace resip
