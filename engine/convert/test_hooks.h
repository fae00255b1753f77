// Seams for the engine's own tests, reached only through its internal
// headers: a program that links the engine never sets them.
#pragma once

#include <filesystem>
#include <functional>

namespace pagevane::test_hooks {

// Called with an input's path once it is planned, before its first page is
// written, so that a test can change the file in between as a scanner or a
// sync tool writing into a watched folder might. Set it while no conversion
// runs; an empty function removes it.
using AfterPlanning = std::function<void(const std::filesystem::path&)>;
void setAfterPlanning(AfterPlanning hook);

// Called with an input's path once its last page is read, just before it is
// checked for changes and the PDF is moved into place.
void setAfterReading(AfterPlanning hook);

// Called each time a recognition asks whether to stop (between its stages
// and its words), on the recognising thread, so that a test can stop a
// conversion in the middle of a page's recognition. Set it while no
// conversion runs; an empty function removes it.
using DuringRecognition = std::function<void()>;
void setDuringRecognition(DuringRecognition hook);

}  // namespace pagevane::test_hooks
