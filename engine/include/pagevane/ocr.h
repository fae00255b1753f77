// Text recognition: what the program can recognise, asked before a batch
// starts so that a missing language fails at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pagevane {

// False when the program was built without a recogniser.
bool ocrAvailable();

// The languages whose data is installed, sorted ("eng", "deu", ...).
std::vector<std::string> installedOcrLanguages();

// Why languages ("eng+deu") cannot be used, as the file's error would say
// it ("OCR language 'deu' is not installed (package tesseract-ocr-deu)", or
// for an empty part, a path or anything else that is not language names
// joined by '+': "'eng+' is not a list of OCR languages (...)"); empty when
// they can. rotate: orientation detection is wanted too, whose
// data is the "osd" language.
std::string ocrLanguageProblem(std::string_view languages, bool rotate = false);

}  // namespace pagevane
