#include "platform/Forms.h"
#include "timer/TessiroUnit.h"

int main(int, char** argv) {
  Application->Initialize(argv[0]);
  Application->SetTitle("Tessiro");
  Application->CreateForm(TessiroForm);
  Application->Run();
  return 0;
}
