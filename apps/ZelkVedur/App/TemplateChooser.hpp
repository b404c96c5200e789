#pragma once

// The content of the welcome window: a sidebar of categories, a gallery of template cards with the
// blank workbook first, and Cancel and Create. The chooser makes no documents: it hands a built workbook
// and its title (or nothing, for a blank workbook) to `choose`, and asks `openExisting` for the open
// panel. Previews are drawn one template at a time on a worker thread while the window is shown; the
// worker stops when the window closes or the chooser goes, and a result that arrives after that is
// dropped. Each template the worker built for its preview is kept until the window closes, so Create
// hands over a clone of it rather than building the template again. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <QImage>
#include <QWidget>

#include <unicode/locid.h>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzTemplates/TemplateLibrary.hpp"

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace ZelkVedur {

class TemplateChooser : public QWidget {
  public:
    using Choose = std::function<void(DiduzCore::WorkbookPtr, std::optional<std::string>)>;
    // Draws the preview of a template from its workbook built in the locale.
    using Thumbnailer = std::function<std::optional<QImage>(const DiduzTemplates::WorkbookTemplate&,
                                                            const DiduzCore::Workbook&, const icu::Locale&)>;

    // `thumbnailer` draws one preview off the main thread; without one the cards keep their symbols.
    TemplateChooser(Choose choose, std::function<void()> openExisting, icu::Locale locale,
                    Thumbnailer thumbnailer = {}, QWidget* parent = nullptr);
    ~TemplateChooser() override;

    // The sidebar filter (none: all templates) and the selected card ("blank" for the blank one).
    void setCategory(std::optional<DiduzTemplates::TemplateCategory> category);
    std::optional<DiduzTemplates::TemplateCategory> category() const { return category_; }
    void select(const std::string& id);
    std::string selected() const { return selected_; }
    // The ids of the cards shown, in order.
    std::vector<std::string> cardIDs() const;
    // Hands the card's workbook (a clone of the build its preview was drawn from, else a new build) to
    // `choose`; "blank" hands nothing; an id the library does not have does nothing and answers false.
    bool create(const std::string& id);
    // The previews drawn so far, by template id.
    const std::map<std::string, QImage>& thumbnails() const { return thumbnails_; }
    // The builds the previews were drawn from, while the window is shown.
    const DiduzTemplates::TemplateBuilds& builds() const { return *builds_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void fillCards();
    void loadThumbnails();
    void stopThumbnails();
    QListWidgetItem* cardItem(const std::string& id, const QString& title, const QString& summary,
                              const std::string& systemImage);

    Choose choose_;
    std::function<void()> openExisting_;
    icu::Locale locale_;
    Thumbnailer thumbnailer_;
    std::optional<DiduzTemplates::TemplateCategory> category_;
    std::string selected_ = "blank";
    std::map<std::string, QImage> thumbnails_;
    std::shared_ptr<DiduzTemplates::TemplateBuilds> builds_ = std::make_shared<DiduzTemplates::TemplateBuilds>();
    std::vector<QPushButton*> rows_;
    QListWidget* grid_ = nullptr;
    std::jthread worker_;
};

// The welcome provider of the template library: the chooser for the welcome window and a template's
// workbook by id for the launch option, both in the user's current locale.
void installTemplateWelcome();
// Begins building the template the launch asks for on a thread of its own, while the application
// starts; the provider's templateWorkbook for that id then waits for it instead of building again.
// An id the library lacks begins nothing, and so does the id of the build already begun.
void prepareLaunchTemplate(const std::string& id);

}  // namespace ZelkVedur
