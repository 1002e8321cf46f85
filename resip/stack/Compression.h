#pragma once

#include "rutil/Data.h"

namespace osc
{
class Stack;
class StateHandler;
}  // namespace osc

namespace resip
{

// Compression settings of the stack. No compressor is built in, so every setting asks for
// none; the sigcomp identifier is still kept for Via and Contact parameters.
class Compression
{
public:
   enum Algorithm
   {
      NONE = 0,
      DEFLATE = 1
   };

   static Compression Disabled;

   explicit Compression(Algorithm algorithm = NONE, int stateMemorySize = 8192,
                        int cyclesPerBit = 64, int decompressionMemorySize = 8192,
                        Data sigcompId = Data::Empty());

   bool isEnabled() const { return mAlgorithm != NONE; }
   Algorithm getAlgorithm() const { return mAlgorithm; }
   osc::StateHandler* getStateHandler() const { return mStateHandler; }
   const Data& getSigcompId() const { return mSigcompId; }

   void addCompressorsToStack(osc::Stack* stack);

private:
   Algorithm mAlgorithm;
   osc::StateHandler* mStateHandler = nullptr;
   Data mSigcompId;
};

}  // namespace resip
