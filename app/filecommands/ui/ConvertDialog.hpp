// The Convert command's windows: the refusals, the options dialog over
// ConvertDialogModel, the folder chooser and the run's closing alert (the
// caller gives its progress sheet). Only draws and forwards; the decisions are the model's
// and the service's. Main thread.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "app/filecommands/ImageConvertService.hpp"
#include "platform/URL.hpp"

class QCheckBox;
class QComboBox;
class QLabel;

namespace quillmarsh {

class ConvertDialogModel;

// The options under the dialog's texts, 380 points wide, each row at its
// fixed place: a right-aligned label 84 wide, then its control from x 90, 290
// wide; 6 between rows. Photos get format, quality, size, destination (25
// high each), the metadata check box (20) and the summary (16); vector
// documents the format, the destination and the summary. The summary follows
// the format, size and destination as they change.
class ConvertOptionsView : public QWidget {
public:
    static constexpr int width = 380;
    static constexpr int rowGap = 6;

    explicit ConvertOptionsView(ConvertDialogModel& model, QWidget* parent = nullptr);

    // Puts the chosen options into the model.
    void readChoices();

    QComboBox* formatBox = nullptr;
    QComboBox* qualityBox = nullptr;
    QComboBox* sizeBox = nullptr;
    QComboBox* destinationBox = nullptr;
    QCheckBox* keepMetadataBox = nullptr;
    QLabel* summaryLabel = nullptr;

private:
    void choicesChanged();

    ConvertDialogModel& model_;
};

// The grid's "Convert…" and the "ConvertImages" notification call this with
// the images to act on; `presenter` gives the progress sheet and the rescan
// of the folder shown once the run is done (its result alert is this one's).
void runConvertCommand(QWidget* parent, const std::vector<platform::URL>& urls,
                       ConvertPresenter presenter = {});

}  // namespace quillmarsh
