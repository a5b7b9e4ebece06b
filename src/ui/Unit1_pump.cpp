// TForm1's timer handlers for the receive pump and the upload pacer.
#include "serial/receive_pump.h"
#include "transfer/upload.h"
#include "ui/Unit1.h"
#include "ui/layer_view.h"

namespace quorvel {

void TForm1::Timer3Timer() {
  PumpTick(st_);
  Image1->RequestFrame();
}

void TForm1::Timer4Timer() { PacerTick(st_); }

}  // namespace quorvel
