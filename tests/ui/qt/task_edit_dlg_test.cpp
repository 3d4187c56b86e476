// The task editor: each page's refusals, the back/next rules, the stored
// sources (sorted, de-nested), the type rules of the password page, the unit
// lists, and CSelectItemDlg's collection of extensions and folder names.

#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "support/scratch_dir.h"
#include "tasks/password.h"
#include "tasks/settings.h"
#include "tasks/task_store.h"
#include "ui/qt/task_edit_dlg.h"

namespace {

namespace fs = std::filesystem;

// Answers every message box with OK and keeps its text.
class BoxRecorder {
 public:
  // OnNext shows its refusal box modally and blocks until it closes. This timer fires inside that
  // box's own loop, records the text and presses OK, so the test's call can return.
  BoxRecorder() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      texts.push_back(box->text().toStdString());
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start(10);
  }
  // The last box's text, and forgets it.
  std::string Take() {
    // An empty string means no box appeared, so comparing with std::string() checks that a step
    // passed without a message.
    const std::string text = texts.empty() ? "" : texts.back();
    // Clearing every text means the next Take sees only boxes shown after this call.
    texts.clear();
    return text;
  }
  std::vector<std::string> texts;

 private:
  QTimer timer_;
};

// Looks up a child by object name; a wrong name stops the run with qFatal rather than handing the
// test a null pointer.
template <typename Widget>
Widget* Field(CTaskEditDlg& editor, const char* name) {
  Widget* widget = editor.findChild<Widget*>(name);
  if (!widget) qFatal("no field %s", name);
  return widget;
}

// Matches each row's UserRole data, not its position; a type with no row leaves the current
// selection as it was.
void SelectType(CTaskEditDlg& editor, int type) {
  QListWidget* types = Field<QListWidget>(editor, "types");
  for (int row = 0; row < types->count(); ++row)
    if (types->item(row)->data(Qt::UserRole).toInt() == type) types->setCurrentRow(row);
}

}  // namespace

class TaskEditDlgTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test slot. data holds a.TXT, sub/b.tar.gz, .hidden/c.Txt and noext; data2 and
  // dest are empty folders, and file is a plain file used for the not-a-folder refusal.
  void init() {
    scratch_ = std::make_unique<orvtest::ScratchDir>();
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    for (const char* folder : {"data/sub/deep", "data2", "dest", "data/.hidden"})
      fs::create_directories(*scratch_ / folder);
    orvtest::WriteAll(*scratch_ / "data/a.TXT", "x");
    orvtest::WriteAll(*scratch_ / "data/sub/b.tar.gz", "x");
    orvtest::WriteAll(*scratch_ / "data/.hidden/c.Txt", "x");
    orvtest::WriteAll(*scratch_ / "data/noext", "x");
    orvtest::WriteAll(*scratch_ / "file", "x");
  }
  // Resetting the pointer destroys the scratch folder after each slot, so no test sees another's
  // files.
  void cleanup() { scratch_.reset(); }

  // IsSameOrBelow works by path components: /data2 starts with the text /data but is not below it,
  // and every path is below /. SortAndDenestSources drops duplicates and any source inside
  // another: {/data2, /data/sub, /data, /data} gives {/data, /data2}, and {/home, /} gives {/}.
  void PathRules() {
    using qtui::IsSameOrBelow;
    QVERIFY(IsSameOrBelow("/data", "/data"));
    QVERIFY(IsSameOrBelow("/data/sub", "/data"));
    QVERIFY(!IsSameOrBelow("/data2", "/data"));
    QVERIFY(IsSameOrBelow("/anything", "/"));
    QCOMPARE(qtui::SortAndDenestSources({"/data2", "/data/sub", "/data", "/data"}),
             (std::vector<std::string>{"/data", "/data2"}));
    QCOMPARE(qtui::SortAndDenestSources({"/home", "/"}), std::vector<std::string>{"/"});
  }

  void WalkThroughWithRefusalsAndBackAndForth() {
    BoxRecorder boxes;
    const std::string data = *scratch_ / "data";
    tasks::BackupTask fresh = tasks::NewTaskDefaults();
    // No row carries IsoImage, so the first OnNext is refused for lack of a type.
    fresh.Type = tasks::IsoImage;  // not in the list: nothing is selected
    // The name check refuses only "taken". Feeding it " taken " shows the editor trims the name
    // before asking.
    CTaskEditDlg editor(fresh, false, [](const std::string& name) { return name != "taken"; });
    QCOMPARE(editor.windowTitle(), QString("タスクの作成"));
    QVERIFY(!editor.back_button()->isEnabled());

    // Page 1.
    editor.OnNext();
    QCOMPARE(boxes.Take(), std::string("バックアップタイプを指定してください。"));
    SelectType(editor, tasks::Mirror);
    // A name of spaces alone counts as empty after trimming.
    Field<QLineEdit>(editor, "name")->setText("   ");
    editor.OnNext();
    QCOMPARE(boxes.Take(), std::string("タスク名を指定してください。"));
    Field<QLineEdit>(editor, "name")->setText(" taken ");
    editor.OnNext();
    QCOMPARE(boxes.Take(), std::string("指定したタスク名は既に存在するか不正です。"));
    Field<QLineEdit>(editor, "name")->setText(" Daily ");
    editor.OnNext();
    QCOMPARE(editor.current_page(), 1);
    QVERIFY(editor.back_button()->isEnabled());

    // Page 2: every source check, then the destination's.
    QPlainTextEdit* sources = Field<QPlainTextEdit>(editor, "sources");
    QLineEdit* destination = Field<QLineEdit>(editor, "destination");
    // Each refused source gives a box with the refused line after a blank line; the page must stay
    // at index 1.
    const std::pair<std::string, std::string> refused_sources[] = {
        {"data", "絶対パスで指定してください。\n\ndata"},
        {*scratch_ / "missing", "指定したバックアップ元が存在しないか、アクセスできません。\n\n" + *scratch_ / "missing"},
        {*scratch_ / "file", "指定したバックアップ元はフォルダではありません。\n\n" + *scratch_ / "file"},
    };
    for (const auto& [line, message] : refused_sources) {
      sources->setPlainText(QString::fromStdString(line));
      editor.OnNext();
      // The box text may carry \r\n, so it is normalised to \n before comparing.
      QCOMPARE(QString::fromStdString(boxes.Take()).replace("\r\n", "\n").toStdString(), message);
      QCOMPARE(editor.current_page(), 1);
    }
    // Blank lines and surrounding spaces are ignored, and data/sub/ lies inside data/, so only
    // data and data2 are stored.
    sources->setPlainText(QString::fromStdString(*scratch_ / "data2" + "\n\n  " + data + "/sub/ \n" + data + "/"));
    // A destination inside a source is refused.
    destination->setText(QString::fromStdString(data + "/sub/deep"));
    editor.OnBack();  // the same checks apply going back
    // An rfind from position 0 only matches at the start, so this checks that the message begins
    // with the refusal, whatever text follows it.
    QVERIFY(boxes.Take().rfind("バックアップ先をバックアップ元の下層に指定できません。", 0) == 0);
    QCOMPARE(editor.current_page(), 1);
    destination->setText(QString::fromStdString(*scratch_ / "dest"));
    editor.OnBack();
    QCOMPARE(editor.current_page(), 0);
    editor.OnNext();
    // Going back shows what was stored: sorted and without the nested source.
    QCOMPARE(sources->toPlainText().toStdString(), data + "\n" + *scratch_ / "data2");
    editor.OnNext();

    // Page 3, page 4 (twice, the unit lists keep four items), page 5.
    QCOMPARE(editor.current_page(), 2);
    editor.OnNext();
    editor.OnBack();
    editor.OnNext();
    QCOMPARE(editor.current_page(), 3);
    QCOMPARE(Field<QComboBox>(editor, "minimumUnit")->count(), 4);
    QCOMPARE(Field<QComboBox>(editor, "maximumUnit")->count(), 4);
    Field<QLineEdit>(editor, "minimum")->setText("3");
    // Index 2 of the unit list is the one the final check shows as 1 << 20, so 3 here becomes 3 <<
    // 20 bytes.
    Field<QComboBox>(editor, "minimumUnit")->setCurrentIndex(2);
    Field<QLineEdit>(editor, "maximum")->setText("2048");
    // With a 3 << 20 byte minimum, this maximum is refused with the size message and the page
    // stays.
    editor.OnNext();
    QCOMPARE(boxes.Take(), std::string("ファイルサイズの指定が不正です。"));
    Field<QLineEdit>(editor, "maximum")->setText("0");  // no upper bound
    editor.OnNext();
    QCOMPARE(editor.current_page(), 4);
    // On the last page the next button carries the finish label, and the next OnNext closes the
    // dialog as accepted.
    QCOMPARE(editor.next_button()->text(), QString("完了"));
    // Empty parts are dropped and case is folded, so "TMP;;Bak" is stored as {tmp, bak}.
    Field<QLineEdit>(editor, "extensions")->setText("TMP;;Bak");
    // /elsewhere lies outside every source. It is left out of the stored exclusions with no box,
    // as the empty texts check shows.
    Field<QPlainTextEdit>(editor, "paths")->setPlainText(QString::fromStdString(data + "/sub\n/elsewhere"));
    editor.OnNext();
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QVERIFY(boxes.texts.empty());

    const tasks::BackupTask& task = editor.task();
    QCOMPARE(task.Name, std::string("Daily"));
    QCOMPARE(task.Source, (std::vector<std::string>{data, *scratch_ / "data2"}));
    QCOMPARE(task.Destination, *scratch_ / "dest");
    // 3 at the 1 << 20 unit is 3 × 1048576 = 3145728 bytes.
    QCOMPARE(task.MinimumSize, std::int64_t{3} << 20);
    QCOMPARE(task.MaximumSize, std::int64_t{0});
    QCOMPARE(task.ExcludeExtensions, (std::vector<std::string>{"tmp", "bak"}));
    QCOMPARE(task.ExcludePaths, std::vector<std::string>{data + "/sub"});
  }

  // The editor asks the task store, the same check orvandel-cli and every
  // other creator of a task meets.
  void ANameThatDiffersFromATaskOnlyInCaseIsRefused() {
    BoxRecorder boxes;
    tasks::TaskStore store;
    // The task folder must exist before OpenStore opens it and AddTask writes the task file.
    fs::create_directories(tasks::Folders().task);
    store.OpenStore(tasks::Folders().task);
    tasks::BackupTask excl = tasks::NewTaskDefaults();
    excl.Name = "Excl";
    QVERIFY(store.AddTask(excl));
    // The editor asks the store's IsNameAvailable, so "excl" collides with the stored "Excl"
    // although the case differs.
    CTaskEditDlg editor(tasks::NewTaskDefaults(), false,
                        [&store](const std::string& name) { return store.IsNameAvailable(name); });
    SelectType(editor, tasks::Mirror);
    Field<QLineEdit>(editor, "name")->setText("excl");
    editor.OnNext();
    QCOMPARE(boxes.Take(), std::string("指定したタスク名は既に存在するか不正です。"));
    QCOMPARE(editor.current_page(), 0);
    // A name whose task file would be longer than a file name may be.
    Field<QLineEdit>(editor, "name")->setText(QString(260, 'n'));
    editor.OnNext();
    QCOMPARE(boxes.Take(), std::string("指定したタスク名は既に存在するか不正です。"));
    QCOMPARE(editor.current_page(), 0);
    // A new name that is unused and short enough moves the editor to page 1.
    Field<QLineEdit>(editor, "name")->setText("Excl2");
    editor.OnNext();
    QCOMPARE(editor.current_page(), 1);
  }

  // The root folder exists, but every run would refuse it as a destination:
  // the editor refuses it with the run's own check.
  void TheRootFolderIsRefusedAsDestination() {
    BoxRecorder boxes;
    fs::create_directories(*scratch_ / "data");
    CTaskEditDlg editor(tasks::NewTaskDefaults(), false, [](const std::string&) { return true; });
    SelectType(editor, tasks::Mirror);
    Field<QLineEdit>(editor, "name")->setText("Daily");
    editor.OnNext();
    Field<QPlainTextEdit>(editor, "sources")->setPlainText(QString::fromStdString(*scratch_ / "data"));
    // /.. also names the root once resolved, so it gets the same refusal as /.
    for (const char* root : {"/", "/.."}) {
      Field<QLineEdit>(editor, "destination")->setText(root);
      editor.OnNext();
      QCOMPARE(QString::fromStdString(boxes.Take()).replace("\r\n", "\n").toStdString(),
               std::string(tasks::kDestinationRefused));
      QCOMPARE(editor.current_page(), 1);
    }
  }

  void PasswordPageFollowsTheType() {
    BoxRecorder boxes;
    struct Case {
      int type;
      bool encrypt_enabled;
      bool gzip_enabled;
    };
    // Zip disables both boxes, QVA enables only encryption, and Mirror enables both. A stored
    // GzipCompressed survives only where gzip is enabled; otherwise Store writes PlainFiles.
    for (const Case& c : {Case{tasks::ZipArchive, false, false}, Case{tasks::QvaArchive, true, false},
                          Case{tasks::Mirror, true, true}}) {
      tasks::BackupTask task = tasks::NewTaskDefaults();
      task.Type = c.type;
      task.Encryption = tasks::GzipCompressed;
      CTaskEditDlg editor(task, true, [](const std::string&) { return true; });
      // The page is loaded directly from the task, without passing through pages 0 and 1.
      editor.page(2)->Load(task, true);
      QCOMPARE(Field<QCheckBox>(editor, "encrypt")->isEnabled(), c.encrypt_enabled);
      QCOMPARE(Field<QCheckBox>(editor, "gzip")->isEnabled(), c.gzip_enabled);
      QCOMPARE(Field<QCheckBox>(editor, "gzip")->isChecked(), c.gzip_enabled);
      tasks::BackupTask stored = task;
      QVERIFY(editor.page(2)->Store(stored));
      QCOMPARE(stored.Encryption, c.gzip_enabled ? int(tasks::GzipCompressed) : int(tasks::PlainFiles));
    }
  }

  void EditingAnEncryptedTaskAsksForTheConfirmationAgain() {
    BoxRecorder boxes;
    tasks::BackupTask task = tasks::NewTaskDefaults();
    task.Name = "Secret";
    task.Type = tasks::QvaArchive;
    task.Encryption = tasks::QveEncrypted;
    task.Password = tasks::ScramblePassword("open sesame");
    CTaskEditDlg editor(task, true, [](const std::string&) { return false; });
    QCOMPARE(editor.windowTitle(), QString("タスクの編集"));
    // When a task is edited, its name field is disabled.
    QVERIFY(!Field<QLineEdit>(editor, "name")->isEnabled());
    CTaskEditPage* page = editor.page(2);
    page->Load(task, true);
    QCOMPARE(Field<QLineEdit>(editor, "password")->text(), QString("open sesame"));
    // The stored password is unscrambled into its field but the confirmation starts empty, so
    // storing at once fails with the mismatch message.
    QCOMPARE(Field<QLineEdit>(editor, "confirmation")->text(), QString());
    tasks::BackupTask stored = task;
    QVERIFY(!page->Store(stored));
    QCOMPARE(boxes.Take(), std::string("パスワードが一致しません。"));
    // Each refusal comes before the match check: an empty password, 3 characters against the 4 to
    // 56 allowed, and characters outside the allowed set.
    const std::pair<const char*, const char*> refused[] = {
        {"", "パスワードを入力してください。"},
        {"abc", "パスワードは4～56文字の範囲で入力してください。"},
        // Stored folded ("p?ssw?rd1"), it would open nothing the real one encrypted.
        {"pässwörd1", tasks::kPasswordCharactersMessage}};
    for (const auto& [password, message] : refused) {
      Field<QLineEdit>(editor, "password")->setText(password);
      QVERIFY(!page->Store(stored));
      QCOMPARE(boxes.Take(), std::string(message));
    }
    // Surrounding spaces are trimmed before comparing with the confirmation, and the stored value
    // unscrambles to the trimmed text.
    Field<QLineEdit>(editor, "password")->setText(" open sesame ");
    Field<QLineEdit>(editor, "confirmation")->setText("open sesame");
    QVERIFY(page->Store(stored));
    QCOMPARE(tasks::UnscramblePassword(stored.Password), std::string("open sesame"));
  }

  void SizesShowWithTheirUnits() {
    // SizeWithUnit picks the largest of the four units that divides the size exactly. 2048 is 2 ×
    // 1024, 1536 is no whole count of 1024 and stays in bytes, and 0 is 0 bytes.
    QCOMPARE(qtui::SizeWithUnit(3 << 20), (std::pair<std::int64_t, std::int64_t>{3, 1 << 20}));
    QCOMPARE(qtui::SizeWithUnit(2048), (std::pair<std::int64_t, std::int64_t>{2, 1024}));
    QCOMPARE(qtui::SizeWithUnit(1536), (std::pair<std::int64_t, std::int64_t>{1536, 1}));
    QCOMPARE(qtui::SizeWithUnit(0), (std::pair<std::int64_t, std::int64_t>{0, 1}));
    QCOMPARE(qtui::SizeWithUnit(std::int64_t{5} << 30), (std::pair<std::int64_t, std::int64_t>{5, 1 << 30}));
  }

  // An ISO image task is not offered for new tasks, but editing one keeps
  // its type through every page.
  void AnIsoTaskKeepsItsTypeWhenEdited() {
    BoxRecorder boxes;
    tasks::BackupTask iso = tasks::NewTaskDefaults();
    iso.Type = tasks::IsoImage;
    iso.Name = "Images";
    iso.Source = {*scratch_ / "data"};
    CTaskEditDlg editor(iso, true, [](const std::string&) { return true; });
    // Each OnNext must move exactly one page with no box, so IsoImage, which has no row in the
    // list, is not refused as a missing type.
    for (int page = 1; page <= 4; ++page) {
      editor.OnNext();
      QCOMPARE(boxes.Take(), std::string());
      QCOMPARE(editor.current_page(), page);
    }
    editor.OnNext();
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(editor.task().Type, tasks::IsoImage);
  }

  // Tab runs along the size row as it reads, and leaves the multi-line
  // boxes instead of typing a tab into a path.
  void TabMovesAlongTheSizeRowAndOutOfMultiLineBoxes() {
    CTaskEditDlg editor(tasks::NewTaskDefaults(), false, [](const std::string&) { return true; });
    // Follows the focus chain past widgets that take no tab focus or are disabled, and returns the
    // name of the widget Tab would reach.
    const auto next_tab_stop = [](QWidget* widget) {
      do widget = widget->nextInFocusChain();
      while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled());
      return widget->objectName();
    };
    QCOMPARE(next_tab_stop(Field<QLineEdit>(editor, "minimum")), QString("minimumUnit"));
    QCOMPARE(next_tab_stop(Field<QComboBox>(editor, "minimumUnit")), QString("maximum"));
    QCOMPARE(next_tab_stop(Field<QLineEdit>(editor, "maximum")), QString("maximumUnit"));
    for (const char* name : {"sources", "paths"}) {
      QPlainTextEdit* box = Field<QPlainTextEdit>(editor, name);
      box->setPlainText("/data");
      // Unchanged text after a Tab key shows that the box moved focus on instead of inserting a
      // tab character.
      QTest::keyClick(box, Qt::Key_Tab);
      QCOMPARE(box->toPlainText(), QString("/data"));
    }
  }

  // Folder names picked into an empty field stand alone; after earlier text
  // they are kept apart by ";;".
  void PickedFolderNamesAreAppendedWithoutLeadingSeparators() {
    CTaskEditDlg editor(ExistingMirrorTask(), true, [](const std::string&) { return true; });
    for (int page = 1; page <= 4; ++page) editor.OnNext();
    QCOMPARE(editor.current_page(), 4);
    QLineEdit* folders = Field<QLineEdit>(editor, "folders");
    // click() blocks in the modal picker, so its answer is queued first with a zero-delay timer
    // that runs inside the picker's loop.
    const auto pick_sub = [&editor] {
      QTimer::singleShot(0, [] {
        auto* select = dynamic_cast<CSelectItemDlg*>(QApplication::activeModalWidget());
        // The data source gives three sorted folder names (.hidden, deep, sub), so row 2 is sub.
        if (!select || select->list()->count() != 3) return;
        select->list()->item(2)->setCheckState(Qt::Checked);  // "sub"
        select->accept();
      });
      Field<QPushButton>(editor, "pickFolders")->click();
    };
    pick_sub();
    // A pick into an empty field stores the name followed by ";"; with earlier text, ";;" joins
    // the two.
    QCOMPARE(folders->text(), QString("sub;"));
    folders->setText("photos");
    pick_sub();
    QCOMPARE(folders->text(), QString("photos;;sub;"));
  }

  // The exclusion picker opens in the first source; a folder outside every
  // source is refused with a message instead of being dropped unsaid.
  void AnExclusionOutsideTheSourcesIsRefusedAloud() {
    BoxRecorder boxes;
    CTaskEditDlg editor(ExistingMirrorTask(), true, [](const std::string&) { return true; });
    for (int page = 1; page <= 4; ++page) editor.OnNext();
    QPlainTextEdit* paths = Field<QPlainTextEdit>(editor, "paths");
    QString opened_in;
    const auto pick = [&](const std::string& folder) {
      // The dialog is read and redirected from inside its own modal loop; folder is captured by
      // copy.
      QTimer::singleShot(0, [&, folder] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Records the folder the dialog opened in, which must be the first source, data.
        opened_in = dialog->directory().absolutePath();
        dialog->setDirectory(QString::fromStdString(folder));
        // QFileDialog declares accept as protected, so it is called through QDialog; virtual
        // dispatch still runs the file dialog's own accept.
        static_cast<QDialog*>(dialog)->accept();
      });
      Field<QPushButton>(editor, "pickPath")->click();
    };
    pick(*scratch_ / "data2");
    // data2 lies outside every source: the field stays empty and the box text starts with the
    // refusal.
    QCOMPARE(opened_in, QString::fromStdString(*scratch_ / "data"));
    QCOMPARE(paths->toPlainText(), QString());
    QVERIFY(boxes.Take().find("除外するパスはバックアップ元のフォルダの中から指定してください。") == 0);
    pick(*scratch_ / "data/sub");
    QCOMPARE(paths->toPlainText(), QString::fromStdString(*scratch_ / "data/sub"));
  }

  void SelectItemDlgCollectsExtensionsAndFolderNames() {
    tasks::BackupTask task;
    task.Source = {*scratch_ / "data"};
    // Extensions are folded to lower case and de-duplicated. a.TXT and c.Txt give one txt,
    // b.tar.gz gives only gz, and noext gives nothing.
    QCOMPARE(CollectItems(task.Source, CSelectItemDlg::Extensions), (std::vector<std::string>{"gz", "txt"}));
    // Nested and dot-named folders are listed in sorted order; the source folder itself is not.
    QCOMPARE(CollectItems(task.Source, CSelectItemDlg::FolderNames),
             (std::vector<std::string>{".hidden", "deep", "sub"}));
    CSelectItemDlg select(task, CSelectItemDlg::FolderNames);
    QCOMPARE(select.windowTitle(), QString("フォルダ名の選択"));
    QCOMPARE(select.list()->count(), 3);
    // Rows are checked out of order, yet Selected returns them in list order.
    select.list()->item(2)->setCheckState(Qt::Checked);
    select.list()->item(0)->setCheckState(Qt::Checked);
    QCOMPARE(select.Selected(), (std::vector<std::string>{".hidden", "sub"}));
  }

 private:
  // A mirror task of the scratch folder's "data" that every page accepts.
  tasks::BackupTask ExistingMirrorTask() const {
    // Type, name, source and destination are set so that every page accepts the task without a
    // box.
    tasks::BackupTask task = tasks::NewTaskDefaults();
    task.Type = tasks::Mirror;
    task.Name = "Daily";
    task.Source = {*scratch_ / "data"};
    task.Destination = *scratch_ / "dest";
    return task;
  }

  std::unique_ptr<orvtest::ScratchDir> scratch_;
};

// QTEST_MAIN creates the application the widgets need and runs each private slot, with init before
// it and cleanup after it.
QTEST_MAIN(TaskEditDlgTest)
#include "task_edit_dlg_test.moc"
