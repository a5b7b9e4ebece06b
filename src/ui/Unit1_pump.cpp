// TForm1's timer handlers for the receive pump and the upload pacer.
#include "serial/receive_pump.h"
#include "transfer/upload.h"
#include "ui/Unit1.h"
#include "ui/layer_view.h"

namespace quorvel {

void TForm1::Timer3Timer() {
  quorvel::Timer3Timer(st_);
  Image1->RequestFrame();
}

void TForm1::Timer4Timer() { quorvel::Timer4Timer(st_); }

}  // namespace quorvel
