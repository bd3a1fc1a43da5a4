#include "controlfile/aux_file.h"

#include <utility>

#include "run/messages.h"
#include "run/model_store.h"

namespace kestovar {

AuxFile::AuxFile(ModelStore& store, int unit, std::string label, std::string stop_text)
    : RecordReader(store.files, unit),
      store_(store),
      label_(std::move(label)),
      stop_text_(std::move(stop_text)) {}

void AuxFile::fail_at_line() {
  fail("read error at line ");
}

void AuxFile::fail_at_end() {
  fail("end of file after line ");
}

void AuxFile::fail(const std::string& what) {
  show_message(store_,
               label_ + store_.files.name(unit()) + ": " + what + std::to_string(line_number()));
  store_.files.close(unit());
  stop_box(store_, stop_text_);
}

}  // namespace kestovar
