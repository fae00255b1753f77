// How an object writer reports that it failed.
#pragma once

#include "pdf/pdf_literals.h"

namespace pagevane {

// The object writers a failure can name.
enum class PdfWriter { Info, Catalog, Pages, Page, Contents, ProcSet, XObject, XObjectLength };

// Thrown by a writer that failed; the driver names the writer.
struct WriterFailure {
    PdfWriter writer;
};

// The writer's name as failure messages have always given it.
inline const char* pdf_writerName(PdfWriter writer) {
    switch (writer) {
        case PdfWriter::Info: return lit::kWriterInfo;
        case PdfWriter::Catalog: return lit::kWriterCatalog;
        case PdfWriter::Pages: return lit::kWriterPages;
        case PdfWriter::Page: return lit::kWriterPage;
        case PdfWriter::Contents: return lit::kWriterContents;
        case PdfWriter::ProcSet: return lit::kWriterProcSet;
        case PdfWriter::XObject: return lit::kWriterXObject;
        case PdfWriter::XObjectLength: return lit::kWriterXObjectLength;
    }
    return lit::kWriterInfo;
}

}  // namespace pagevane
