// The Options dialog: paper, fit, PDF/A, the document's texts, recognising
// text, salvaging damaged files, and skipping files whose PDF is up to date.
// It edits a copy of the window's job and shows the engine's verdict on it
// at each control.
#pragma once

#include <QDialog>

#include "pagevane/job.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class COptionsDlg : public QDialog {
    Q_OBJECT

public:
    // The controls' object names.
    static constexpr char kPaperName[] = "paper";
    static constexpr char kOrientationName[] = "orientation";
    static constexpr char kWidthName[] = "paperWidth";
    static constexpr char kHeightName[] = "paperHeight";
    static constexpr char kFillName[] = "fill";
    static constexpr char kPdfaName[] = "pdfa";
    static constexpr char kBilevelName[] = "bilevelG4";
    static constexpr char kTitleName[] = "title";
    static constexpr char kAuthorName[] = "author";
    static constexpr char kSubjectName[] = "subject";
    static constexpr char kKeywordsName[] = "keywords";
    static constexpr char kSkipName[] = "skipUpToDate";
    static constexpr char kSalvageName[] = "salvage";
    static constexpr char kOcrName[] = "ocr";
    static constexpr char kOcrLanguagesName[] = "ocrLanguages";
    static constexpr char kSidecarName[] = "sidecar";
    // Under the control a problem concerns: the engine's text.
    static constexpr char kPaperProblemName[] = "paperProblem";
    static constexpr char kOcrProblemName[] = "ocrProblem";
    static constexpr char kButtonsName[] = "buttons";

    explicit COptionsDlg(const pagevane::ConversionJob& job, QWidget* parent = nullptr);

    // The job as the controls show it.
    pagevane::ConversionJob job() const;
    // The problems of the dialog's own options (the profile is the window's
    // to choose: it is not judged here).
    std::vector<pagevane::JobProblem> problems() const;

private:
    void SelectPaper(const std::optional<pagevane::PaperSize>& paper);
    std::optional<pagevane::PaperSize> ChosenPaper() const;
    void ShowPaperControls();
    void ShowProblems();

    pagevane::ConversionJob m_job;
    QComboBox* m_cboPaper = nullptr;
    QComboBox* m_cboOrientation = nullptr;
    QDoubleSpinBox* m_spnWidth = nullptr;
    QDoubleSpinBox* m_spnHeight = nullptr;
    QRadioButton* m_radShrink = nullptr;
    QRadioButton* m_radFill = nullptr;
    QCheckBox* m_chkPdfa = nullptr;
    QCheckBox* m_chkBilevelG4 = nullptr;
    QLineEdit* m_edtTitle = nullptr;
    QLineEdit* m_edtAuthor = nullptr;
    QLineEdit* m_edtSubject = nullptr;
    QLineEdit* m_edtKeywords = nullptr;
    QCheckBox* m_chkSkip = nullptr;
    QCheckBox* m_chkSalvage = nullptr;
    QCheckBox* m_chkOcr = nullptr;
    QComboBox* m_cboOcrLanguages = nullptr;
    QCheckBox* m_chkSidecar = nullptr;
    QLabel* m_lblPaperProblem = nullptr;
    QLabel* m_lblOcrProblem = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
