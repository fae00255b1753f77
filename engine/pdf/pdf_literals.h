// Every piece of PDF text the writers emit. \r is the line end of the file;
// the few \n are deliberate.
#pragma once

namespace pagevane::lit {

inline constexpr char kHeader[] = "%PDF-1.2\r";
inline constexpr char kObjectLine[] = "%lu 0 obj\r";
inline constexpr char kEndObj[] = "endobj\r";
inline constexpr char kDictOpen[] = "<<\r";
inline constexpr char kDictClose[] = ">>\r";
inline constexpr char kStream[] = "stream\r\n";
inline constexpr char kEndStream[] = "\rendstream\r";

// Info dictionary; the texts between the parentheses are filled in escaped.
inline constexpr char kInfoCreator[] = "/Creator (%s)\r";
inline constexpr char kInfoCreationDate[] = "/CreationDate (%s)\r";
inline constexpr char kInfoAuthor[] = "/Author (%s)\r";
inline constexpr char kInfoProducer[] = "/Producer (%s)\r";
inline constexpr char kInfoTitle[] = "/Title (%s)\r";
inline constexpr char kInfoSubject[] = "/Subject (%s)\r";
inline constexpr char kInfoKeywords[] = "/Keywords (%s)\r";

inline constexpr char kCatalogType[] = "/Type /Catalog\r";
inline constexpr char kCatalogPages[] = "/Pages %lu 0 R\r";

inline constexpr char kPagesType[] = "/Type /Pages\r";
inline constexpr char kPagesFirstKid[] = "/Kids [%lu 0 R ";
inline constexpr char kPagesKid[] = "%ld 0 R ";
inline constexpr char kPagesKidsEnd[] = "]\r";
inline constexpr char kPagesCount[] = "/Count %lu\r";
inline constexpr char kMediaBox[] = "/MediaBox [0 0 %ld %ld]\r";

inline constexpr char kPageType[] = "/Type /Page\r";
inline constexpr char kPageParent[] = "/Parent %lu 0 R\r";
inline constexpr char kPageResources[] = "/Resources\r<<\r";
inline constexpr char kPageXObject[] = "/XObject << /Im%lu %lu 0 R >>\r";
inline constexpr char kPageProcSet[] = "/ProcSet %lu 0 R \r";
inline constexpr char kPageContents[] = "/Contents [%lu 0 R]\r>>\r";
// Both profiles: a page shown turned, its image as it is.
inline constexpr char kPageRotate[] = "/Rotate %d\r";

inline constexpr char kContentSave[] = "q\r";
inline constexpr char kContentMatrix[] = "%ld 0 0 %ld %ld %ld cm\r";
inline constexpr char kContentDraw[] = "/Im%lu Do\r";
inline constexpr char kContentRestore[] = "Q\r";

inline constexpr char kProcSetColor[] = "[ /PDF /ImageC ]\r";
inline constexpr char kProcSetIndexed[] = "[ /PDF /ImageI ]\r";

inline constexpr char kLength[] = "%lu\r";
inline constexpr char kDirectLength[] = "/Length %lu\r";

inline constexpr char kDeviceCmyk[] = "/DeviceCMYK\r";
inline constexpr char kDeviceGray[] = "/DeviceGray\r";
inline constexpr char kDeviceRgb[] = "/DeviceRGB\r";
inline constexpr char kIndexed[] = "[ /Indexed /DeviceRGB %lu %lu 0 R ]\r";
inline constexpr char kPaletteLength[] = "/Length %lu 0 R\n";

inline constexpr char kXObjectType[] = "/Type /XObject\r";
inline constexpr char kXObjectSubtype[] = "/Subtype /Image\r";
inline constexpr char kXObjectName[] = "/Name /Im%lu\r";
inline constexpr char kXObjectFilter[] = "/Filter /RunLengthDecode\r";
inline constexpr char kXObjectColorSpace[] = "/ColorSpace %lu 0 R\r";
inline constexpr char kXObjectWidth[] = "/Width %lu\r";
inline constexpr char kXObjectHeight[] = "/Height %lu\r";
inline constexpr char kXObjectBits[] = "/BitsPerComponent %d\r";
inline constexpr char kXObjectLength[] = "/Length %lu 0 R\r";

inline constexpr char kXref[] = "xref\r";
inline constexpr char kXrefCount[] = "0 %lu\r";
inline constexpr char kXrefFree[] = "0000000000 65535 f \r";
inline constexpr char kXrefEntry[] = "%010lu 00000 n \r";
inline constexpr char kXrefUnused[] = "0000000000 00001 f \r";
inline constexpr char kTrailer[] = "trailer\r";
inline constexpr char kTrailerSize[] = "/Size %lu\r";
inline constexpr char kTrailerRoot[] = "/Root %lu 0 R\r";
inline constexpr char kTrailerInfo[] = "/Info %lu 0 R\r";
inline constexpr char kStartXref[] = "startxref\r";
inline constexpr char kEof[] = "%%EOF\r";  // written as it stands, both signs

// The writers' names in failure messages (" in function %s"), as users'
// scripts have always matched them.
inline constexpr char kWriterInfo[] = "tiff_writePDFInfoObject";
inline constexpr char kWriterCatalog[] = "tiff_writePDFCatalogObject";
inline constexpr char kWriterPages[] = "tiff_writePDFPagesObject";
inline constexpr char kWriterPage[] = "tiff_writePDFPageObject";
inline constexpr char kWriterContents[] = "tiff_writePDFContentsObject";
inline constexpr char kWriterProcSet[] = "tiff_writePDFProcsetObject";
inline constexpr char kWriterXObject[] = "tiff_writePDFXObject";
inline constexpr char kWriterXObjectLength[] = "tiff_writePDFXObjectLength";


// ---- Compact profile ----------------------------------------------------
// Each kind of compact image keeps its literals in its own section below.

// Compact profile: document structure (header, trailer /ID, page objects).
inline constexpr char kCompactHeader[] = "%PDF-1.";
// After the version digit: bytes above 127 tell transfer programs the file is binary.
inline constexpr char kBinaryComment[] = "\r%\xE2\xE3\xCF\xD3\r";
inline constexpr char kCompactPagesKids[] = "/Kids [";
inline constexpr char kCompactKid[] = "%lu 0 R ";
inline constexpr char kCompactPage[] = "/Type /Page\r/Parent %lu 0 R\r/MediaBox [0 0 %s %s]\r"
                                       "/Resources << /XObject << /Im%lu %lu 0 R >> >>\r/Contents %lu 0 R\r";
inline constexpr char kCompactContent[] = "q\r%s %s %s %s %s %s cm\r/Im%lu Do\rQ\r";
inline constexpr char kCompactCatalogOutlines[] = "/Outlines %lu 0 R\r/PageMode /UseOutlines\r";
inline constexpr char kInfoDate[] = "/CreationDate (%s)\r/ModDate (%s)\r";
inline constexpr char kInfoEntry[] = "/%s (%s)\r";
inline constexpr char kTrailerId[] = "/ID [<%s> <%s>]\r";
// Outline (bookmarks): the root and one entry per input file.
inline constexpr char kOutlinesRoot[] = "/Type /Outlines\r/First %lu 0 R\r/Last %lu 0 R\r/Count %lu\r";
inline constexpr char kOutlineTitle[] = "/Title (%s)\r/Parent %lu 0 R\r/Dest [%lu 0 R /Fit]\r";
inline constexpr char kOutlinePrev[] = "/Prev %lu 0 R\r";
inline constexpr char kOutlineNext[] = "/Next %lu 0 R\r";

// Compact profile: PDF/A-2b (metadata, output intent).
inline constexpr char kCatalogMetadata[] = "/Metadata %lu 0 R\r/OutputIntents [%lu 0 R]\r";
inline constexpr char kMetadataDict[] = "/Type /Metadata\r/Subtype /XML\r";
inline constexpr char kIccProfileDict[] = "/N 3\r";
inline constexpr char kOutputIntent[] =
    "/Type /OutputIntent\r/S /GTS_PDFA1\r/OutputConditionIdentifier (sRGB IEC61966-2.1)\r"
    "/Info (sRGB IEC61966-2.1)\r/RegistryName (http://www.color.org)\r/DestOutputProfile %lu 0 R\r";
inline constexpr char kXmpBegin[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\"\n"
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
    " xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
    "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n"
    "<xmp:CreateDate>%s</xmp:CreateDate>\n<xmp:ModifyDate>%s</xmp:ModifyDate>\n"
    "<xmp:MetadataDate>%s</xmp:MetadataDate>\n";
inline constexpr char kXmpTitle[] =
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%s</rdf:li></rdf:Alt></dc:title>\n";
inline constexpr char kXmpCreator[] = "<dc:creator><rdf:Seq><rdf:li>%s</rdf:li></rdf:Seq></dc:creator>\n";
inline constexpr char kXmpDescription[] =
    "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%s</rdf:li></rdf:Alt></dc:description>\n";
inline constexpr char kXmpKeywords[] = "<pdf:Keywords>%s</pdf:Keywords>\n";
inline constexpr char kXmpProducer[] = "<pdf:Producer>%s</pdf:Producer>\n";
inline constexpr char kXmpCreatorTool[] = "<xmp:CreatorTool>%s</xmp:CreatorTool>\n";
inline constexpr char kXmpEnd[] =
    "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";

// Compact profile: ICC profiles of images (Flate and JPEG alike).
inline constexpr char kIccBased[] = "/ColorSpace [ /ICCBased %lu 0 R ]\r";
inline constexpr char kIccComponents[] = "/N %d\r";
inline constexpr char kIccFilter[] = "/Filter /FlateDecode\r";

// Compact profile: Flate images (samples, palettes, soft masks, Lab).
inline constexpr char kFlateFilter[] = "/Filter /FlateDecode\r";
inline constexpr char kFlatePngParms[] = "/DecodeParms << /Predictor 15 /Colors %d /BitsPerComponent %d /Columns %lu >>\r";
inline constexpr char kFlateTiffParms[] = "/DecodeParms << /Predictor 2 /Colors %d /BitsPerComponent %d /Columns %lu >>\r";
inline constexpr char kFlateGray[] = "/ColorSpace /DeviceGray\r";
inline constexpr char kFlateRgb[] = "/ColorSpace /DeviceRGB\r";
inline constexpr char kFlateCmyk[] = "/ColorSpace /DeviceCMYK\r";
inline constexpr char kFlateIndexed[] = "/ColorSpace [ /Indexed /DeviceRGB %lu %lu 0 R ]\r";
// TIFF's a* and b* are signed; stored with their top bit flipped they are
// PDF's 0..2^n-1 over this range, one step being 1/256 at 16 bits. The white
// point's X and Z (Y is 1): D50's unless the TIFF names another.
inline constexpr char kFlateLab8[] = "/ColorSpace [ /Lab << /WhitePoint [%s 1 %s] /Range [-128 127 -128 127] >> ]\r";
inline constexpr char kFlateLab16[] =
    "/ColorSpace [ /Lab << /WhitePoint [%s 1 %s] /Range [-128 127.99609375 -128 127.99609375] >> ]\r";
inline constexpr char kD50WhiteX[] = "0.9642";
inline constexpr char kD50WhiteZ[] = "0.8249";
inline constexpr char kFlateDecodeInverted[] = "/Decode [1 0]\r";
inline constexpr char kFlateSMask[] = "/SMask %lu 0 R\r";
inline constexpr char kFlateMatteOpen[] = "/Matte [";
inline constexpr char kFlateMatteZero[] = " 0";
inline constexpr char kFlateMatteClose[] = " ]\r";

// Compact profile: CCITT fax images.
// Written with the classic /Type, /Subtype, /Width and /Height lines. G4
// codes 0 samples as white runs; /Decode turns them black for a G4 strip
// copied from a page whose zero is black.
inline constexpr char kFaxColorSpace[] = "/ColorSpace /DeviceGray\r";
inline constexpr char kFaxBits[] = "/BitsPerComponent 1\r";
inline constexpr char kFaxFilter[] = "/Filter /CCITTFaxDecode\r";
inline constexpr char kFaxDecodeParms[] = "/DecodeParms << /K -1 /Columns %lu /Rows %lu >>\r";
inline constexpr char kFaxZeroIsBlack[] = "/Decode [1 0]\r";
// JBIG2 codes black as 1; the filter hands DeviceGray's black (0) on for it.
inline constexpr char kJbig2Filter[] = "/Filter /JBIG2Decode\r";

// Compact profile: JPEG images.
inline constexpr char kJpegFilter[] = "/Filter /DCTDecode\r";
inline constexpr char kJpegGray[] = "/ColorSpace /DeviceGray\r";
inline constexpr char kJpegRgb[] = "/ColorSpace /DeviceRGB\r";
inline constexpr char kJpegCmyk[] = "/ColorSpace /DeviceCMYK\r";
inline constexpr char kJpegColorTransform[] = "/DecodeParms << /ColorTransform %d >>\r";
inline constexpr char kJpegDecodeInvertedGray[] = "/Decode [1 0]\r";

// Compact profile: the invisible text of recognised pages. One font for the
// whole document: a Type0 font over a TrueType of empty glyphs, one glyph a
// character, each 1000 units wide, its character given by the ToUnicode map.
inline constexpr char kCompactTextPage[] =
    "/Type /Page\r/Parent %lu 0 R\r/MediaBox [0 0 %s %s]\r"
    "/Resources << /XObject << /Im%lu %lu 0 R >> /Font << /Fx %lu 0 R >> >>\r/Contents %lu 0 R\r";
inline constexpr char kTextContentFilter[] = "/Filter /FlateDecode\r";
inline constexpr char kTextInvisible[] = "3 Tr\r";
inline constexpr char kTextLine[] = "BT\r/Fx %s Tf\r%s %s Td\r";
// A line that reads down, right to left or up: its text matrix turns it.
inline constexpr char kTextTurnedLine[] = "BT\r/Fx %s Tf\r%s %s %s Tm\r";
inline constexpr char kTextScaling[] = "%s Tz\r";
inline constexpr char kTextShow[] = "(%s) Tj\r";
inline constexpr char kTextNextWord[] = "%s 0 Td\r";
// The next word of a line scanned askew, on its own level baseline.
inline constexpr char kTextNextWordShifted[] = "%s %s Td\r";
inline constexpr char kTextEnd[] = "ET\r";
inline constexpr char kTextType0[] =
    "/Type /Font\r/Subtype /Type0\r/BaseFont /%s\r/Encoding /Identity-H\r"
    "/DescendantFonts [%lu 0 R]\r/ToUnicode %lu 0 R\r";
inline constexpr char kTextCidFont[] =
    "/Type /Font\r/Subtype /CIDFontType2\r/BaseFont /%s\r"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>\r"
    "/FontDescriptor %lu 0 R\r/DW 1000\r/CIDToGIDMap /Identity\r";
inline constexpr char kTextDescriptor[] =
    "/Type /FontDescriptor\r/FontName /%s\r/Flags 4\r/FontBBox [0 -200 1000 800]\r"
    "/ItalicAngle 0\r/Ascent 800\r/Descent -200\r/CapHeight 800\r/StemV 80\r/FontFile2 %lu 0 R\r";
inline constexpr char kTextFontName[] = "PagevaneGlyphless";
inline constexpr char kTextFontFileDict[] = "/Filter /FlateDecode\r/Length1 %lu\r";
inline constexpr char kTextCMapBegin[] =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
inline constexpr char kTextCMapCharsBegin[] = "%lu beginbfchar\n";
inline constexpr char kTextCMapChar[] = "<%s> <%s>\n";
inline constexpr char kTextCMapCharsEnd[] = "endbfchar\n";
inline constexpr char kTextCMapEnd[] =
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

}  // namespace pagevane::lit
