// Each page of a TIFF against the image of the same page in its PDF: libtiff
// decodes the TIFF, poppler decodes the PDF, neither is our code.
#pragma once

#include <string>
#include <vector>

namespace corpus {

enum class Verdict {
    Exact,       // every pixel equal
    Near,        // no sample off by more than one, on a page whose samples were scaled
    Mismatch,    // anything else, or a PDF image of the wrong form
    Unreadable,  // libtiff cannot decode the page itself: nothing to compare with
    Unverified,  // libtiff decodes it, but gives no 8-bit image to compare with
    NotWritten,  // the conversion gave no PDF
};

const char* verdictName(Verdict v);

struct PageCheck {
    int index = 0;
    std::string kind;     // photometric, bits, compression, planes, tiles, extra samples
    Verdict verdict = Verdict::NotWritten;
    std::string pdfForm;  // how the PDF holds the image: colour space, components, bits
    std::string detail;
};

struct FileCheck {
    int tiffPages = 0;
    int pdfPages = -1;  // -1: no PDF
    std::vector<PageCheck> pages;
    std::string problem;  // the check itself could not run
};

struct Tools {
    std::string qpdf;
    std::string pdfimages;
    // For JBIG2 pages: the reference decoder, and the renderers that must
    // show them as they show the same page in G4.
    std::string jbig2dec;
    std::string pdftoppm;
    std::string mutool;
    std::string gs;
};

// Runs in a child process of the test: a file that crashes libtiff must not
// take the whole run with it. pdfPath empty: describe the TIFF's pages only.
FileCheck checkPages(const std::string& tiffPath, const std::string& pdfPath, const std::string& workDir,
                     const Tools& tools);

// The line form in which the child hands its findings to the parent.
std::string serialize(const FileCheck& check);
FileCheck parse(const std::string& text);

}  // namespace corpus
