// The Options dialog: paper, fit, PDF/A, the document's texts, and skipping
// files whose PDF is up to date. It edits a copy of the window's settings.
#pragma once

#include <QDialog>

#include "document_settings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QRadioButton;

class COptionsDlg : public QDialog {
    Q_OBJECT

public:
    // The controls' object names.
    static constexpr char kPaperName[] = "paper";
    static constexpr char kWidthName[] = "paperWidth";
    static constexpr char kHeightName[] = "paperHeight";
    static constexpr char kFillName[] = "fill";
    static constexpr char kPdfaName[] = "pdfa";
    static constexpr char kTitleName[] = "title";
    static constexpr char kAuthorName[] = "author";
    static constexpr char kSubjectName[] = "subject";
    static constexpr char kKeywordsName[] = "keywords";
    static constexpr char kSkipName[] = "skipUpToDate";
    static constexpr char kOcrName[] = "ocr";
    static constexpr char kOcrLanguagesName[] = "ocrLanguages";

    explicit COptionsDlg(const DocumentSettings& settings, QWidget* parent = nullptr);

    // The settings as the controls show them.
    DocumentSettings settings() const;

private:
    void ShowCustomSize();

    DocumentSettings m_settings;
    QComboBox* m_cboPaper = nullptr;
    QDoubleSpinBox* m_spnWidth = nullptr;
    QDoubleSpinBox* m_spnHeight = nullptr;
    QRadioButton* m_radShrink = nullptr;
    QRadioButton* m_radFill = nullptr;
    QCheckBox* m_chkPdfa = nullptr;
    QLineEdit* m_edtTitle = nullptr;
    QLineEdit* m_edtAuthor = nullptr;
    QLineEdit* m_edtSubject = nullptr;
    QLineEdit* m_edtKeywords = nullptr;
    QCheckBox* m_chkSkip = nullptr;
    QCheckBox* m_chkOcr = nullptr;
    QComboBox* m_cboOcrLanguages = nullptr;
};
