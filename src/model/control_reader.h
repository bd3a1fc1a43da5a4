// The state of the line reader of the control file: the current line, its physical number and
// what the decoder made of it. It lives in the job records because the reading of the control
// file goes on after the cycles (the last lines of the file are read by the final output).
#pragma once

#include <string>
#include <vector>

namespace kestovar {

// State of the line reader of the control file.
struct ControlReader {
  std::string PcrLineBuf;     // the current line (at most 132 characters)
  int PcrLine = 0;            // physical number of the current line, from 1 for the title
  std::string LineFormat;     // format built for the current line
  int LineColumn = 0;         // column reached by the decoder
  int LineError = 0;          // decoder result code
  std::vector<int> FieldEnd;  // column (from 1) of the last character of each field
};

}  // namespace kestovar
