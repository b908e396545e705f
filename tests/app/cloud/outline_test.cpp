// The project outline: rows follow the tree one by one, opened folders stay
// open across a reload, the cells, the filter and selection by identifier.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/cloud/ProjectsOutlineViewController.h"
#include "tree_fixture.h"

namespace {

using namespace zuzara;
using namespace zuzara::testing;

// These tests join the controller from TreeTest, an outline model built on it and a QTreeView.
// Server listings fill the controller's tree, the outline presents its nodes as rows, and the view
// holds selection and expansion. SetUp attaches the view before observing starts, so no change is
// missed by it. Tests look nodes up by identifier in the controller and turn them into indexes
// with indexOf, because nodes and rows can change on a reload.
class OutlineTest : public TreeTest {
 protected:
  void SetUp() override {
    // The base class goes first because it provides the controller that is dereferenced on the
    // next line.
    TreeTest::SetUp();
    outline = std::make_unique<ProjectsOutlineViewController>(*controller);
    outline->initWithProjectsView(&view);
    outline->startObserving();
  }
  void TearDown() override {
    // The outline was built on *controller, so it is destroyed before the base class tears down.
    outline.reset();
    TreeTest::TearDown();
  }
  void buildTree() { buildSampleTree(user, *controller); }

  QTreeView view;
  std::unique_ptr<ProjectsOutlineViewController> outline;
};

TEST_F(OutlineTest, RowsAreInsertedOneByOneAndOpenedFoldersStayOpenAcrossAReload) {
  // The spies are attached before anything loads and are read at the very end. A model reset would
  // make the view forget which rows are expanded.
  QSignalSpy resets(outline.get(), &QAbstractItemModel::modelReset);
  QSignalSpy layouts(outline.get(), &QAbstractItemModel::layoutChanged);
  QSignalSpy inserted(outline.get(), &QAbstractItemModel::rowsInserted);
  serveProjects({project("p1", "One"), project("p2", "Two")});
  server.route("GET", "/project/v1/hubs/h1/projects/p1/topFolders", LoopbackReply{200, {}, listing({topFolder("t1")})});
  server.route("GET", "/data/v1/projects/p1/folders/t1/contents",
               LoopbackReply{200, {}, listing({folder("f1", "Chairs"), item("i1", "a.kvrd")})});
  server.route("GET", "/data/v1/projects/p1/folders/f1/contents",
               LoopbackReply{200, {}, listing({item("i2", "b.stl")})});
  startAndSettle();
  int rootInsertions = 0;
  // The first signal argument is the parent index, and an invalid one stands for the root, so only
  // insertions of project rows are counted.
  for (const QList<QVariant>& args : inserted) rootInsertions += !args[0].value<QModelIndex>().isValid();
  EXPECT_EQ(rootInsertions, 2) << "one insertion per project";
  ASSERT_EQ(outline->rowCount(), 2);
  EXPECT_EQ(outline->getSelectedItem(), user.projects->at(0)) << "the first project is selected by default";
  ASSERT_TRUE(settle());  // selecting it loaded its children

  view.expand(outline->indexOf(user.projects->at(0)));
  Node::Ptr f1 = controller->find("f1");
  ASSERT_TRUE(f1);
  view.expand(outline->indexOf(f1));
  ASSERT_TRUE(settle());
  EXPECT_EQ(outline->rowCount(outline->indexOf(f1)), 1);
  // Qt keeps a persistent index up to date through row insertions and removals, so this one shows
  // whether reloading p1 disturbs its neighbour.
  const QPersistentModelIndex p2(outline->indexOf(user.projects->at(1)));

  // The new listing puts a file ahead of the folder, which moves from row 0 to row 1. Its
  // expansion can therefore not be restored by row number.
  server.route("GET", "/data/v1/projects/p1/folders/t1/contents",
               LoopbackReply{200, {}, listing({item("i0", "new.kvrd"), folder("f1", "Chairs")})});
  server.route("GET", "/data/v1/projects/p1/folders/f1/contents",
               LoopbackReply{200, {}, listing({item("i2", "b.stl"), item("i3", "c.stl")})});
  // From here on only the insertions of the reload are counted: i0 and f1 under the project, i2
  // and i3 under the folder, so at least 4.
  inserted.clear();
  ASSERT_TRUE(controller->reloadProject("p1"));
  ASSERT_TRUE(settle());
  const Node::Ptr newF1 = controller->find("f1");
  ASSERT_TRUE(newF1);
  // The reload makes a new node for the same identifier. The old one is still held by f1, so the
  // two cannot share an address.
  EXPECT_NE(newF1, f1);
  EXPECT_TRUE(view.isExpanded(outline->indexOf(user.projects->at(0))));
  EXPECT_TRUE(view.isExpanded(outline->indexOf(newF1))) << "the folder opened before the reload is open again";
  EXPECT_EQ(outline->rowCount(outline->indexOf(newF1)), 2) << "and its contents loaded again";
  EXPECT_GE(inserted.size(), 4);
  EXPECT_TRUE(p2.isValid());
  EXPECT_EQ(p2.row(), 1);
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(layouts.size(), 0);
  // The top folder t1 has no row of its own; its contents stand directly beneath the project.
  EXPECT_EQ(outline->nodeAt(outline->index(0, 0, outline->indexOf(user.projects->at(0))))->title(), "new.kvrd");
}

TEST_F(OutlineTest, CellsShowIconTimeAndVersionByTypeAndNamesAsPlainText) {
  buildTree();
  const auto& icons = outline->icons();
  struct Case {
    const char* id;
    const char* icon;
    bool hasTime;
    QString version;
  };
  const Case cases[] = {
      {"p1", "project", false, ""}, {"f1", "folder", true, ""}, {"i1", "file", true, "V3"}, {"i4", "file", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Node::Ptr node = controller->find(c.id);
    // The second argument is the column: 0 holds the name and icon, 1 the time and 2 the version.
    const QModelIndex main = outline->indexOf(node, 0);
    ASSERT_TRUE(main.isValid());
    EXPECT_EQ(main.data().toString(), node->title());
    // QIcon has no equality operator, so the cache keys are compared to tell whether it is the
    // same icon.
    EXPECT_EQ(main.data(Qt::DecorationRole).value<QIcon>().cacheKey(), icons.value(c.icon).cacheKey());
    EXPECT_EQ(outline->indexOf(node, 1).data().toString().isEmpty(), !c.hasTime);
    EXPECT_EQ(outline->indexOf(node, 2).data().toString(), c.version);
  }
  // Day and hour are left out of the comparison, since a time zone could shift them. Text that is
  // not a time gives an empty string.
  EXPECT_TRUE(displayTime("2016-03-04T05:06:07.000Z").contains("/03/2016, "));
  EXPECT_EQ(displayTime("yesterday"), "");
  for (int c = 0; c < 3; ++c) EXPECT_FALSE(ProjectsOutlineViewController::columnIdentifier(c).isEmpty());
  EXPECT_EQ(ProjectsOutlineViewController::columnIdentifier(0), "MainCell");
  EXPECT_EQ(ProjectsOutlineViewController::columnIdentifier(1), "InfoCell");
  EXPECT_EQ(ProjectsOutlineViewController::columnIdentifier(2), "VersionCell");

  // The title has both a tag and an entity, and the cell must return them unchanged, neither
  // rendered nor unescaped.
  controller->find("f1")->setTitle("<b>Bold</b> &amp;");
  EXPECT_EQ(outline->indexOf(controller->find("f1")).data().toString(), "<b>Bold</b> &amp;");
  EXPECT_FALSE(outline->indexOf(controller->find("f1")).data(Qt::ToolTipRole).isValid()) << "tool tips read markup";
}

TEST_F(OutlineTest, TheFilterDecidesWhichFilesCanBeChosen) {
  buildTree();
  struct Case {
    const char* name;
    QStringList filter;
    QStringList selectable;  // of i1..i4, p1, f1
  };
  // The filter applies to files only: projects and folders can be chosen under each of these
  // filters. An empty filter admits no file at all, rather than every file.
  const Case cases[] = {
      {"open", {"kvrd", "obj", "stl"}, {"i1", "i3", "i4", "p1", "f1"}},
      {"save", {"kvrd"}, {"i1", "p1", "f1"}},
      {"no filter", {}, {"p1", "f1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outline->setFilters(c.filter);
    for (const char* id : {"i1", "i2", "i3", "i4", "p1", "f1"}) {
      SCOPED_TRACE(id);
      const Qt::ItemFlags f = outline->flags(outline->indexOf(controller->find(id)));
      const bool chosen = c.selectable.contains(id);
      EXPECT_EQ(f.testFlag(Qt::ItemIsSelectable), chosen);
      EXPECT_EQ(f.testFlag(Qt::ItemIsEnabled), chosen) << "greyed";
    }
  }
}

TEST_F(OutlineTest, SelectionByIdentifierWaitsForTheNodeAndTakesItsParent) {
  outline->selectWithID("", true);
  EXPECT_TRUE(outline->idForSelection().isEmpty());
  // The tree is still empty here, so the wish has to be kept until the node turns up.
  outline->selectWithID("i3", true);
  buildTree();
  EXPECT_FALSE(outline->selected()) << "the default selection stays off while waiting";
  EXPECT_EQ(outline->getSelectedItem(), nullptr);
  // Building the tree was not enough; the notification for i3 itself completes the waiting
  // selection. With true as second argument the parent is taken, so f1 is selected and not the
  // file.
  controller->sendChangeNotification(controller->find("i3"));
  EXPECT_TRUE(outline->selected());
  EXPECT_EQ(outline->getSelectedItem(), controller->find("f1"));
  EXPECT_TRUE(view.isExpanded(outline->indexOf(controller->find("p1")))) << "its ancestors were opened";
  EXPECT_EQ(outline->getSelectedFolderID(), "f1");
  EXPECT_EQ(outline->getSelectedProjectID(), "p1");

  outline->selectWithID("p2", true);  // no parent: the project itself
  EXPECT_EQ(outline->getSelectedItem(), controller->find("p2"));
  // A file can be selected only if the filter admits it, so one is set before i4 and i1 are
  // chosen.
  outline->setFilters({"kvrd", "stl"});
  struct Case {
    const char* id;
    const char* project;
    const char* folder;
  };
  // With false the node itself is selected. A project answers with its top folder t1, a folder
  // with itself, and a file with the folder that holds it: f1 for i1, t1 for i4.
  for (const Case& c :
       {Case{"p1", "p1", "t1"}, Case{"f1", "p1", "f1"}, Case{"i4", "p1", "t1"}, Case{"i1", "p1", "f1"}}) {
    SCOPED_TRACE(c.id);
    outline->selectWithID(c.id, false);
    EXPECT_EQ(outline->getSelectedProjectID(), c.project);
    EXPECT_EQ(outline->getSelectedFolderID(), c.folder);
  }
  view.selectionModel()->clearSelection();
  // Without a selection both identifiers are null, not just empty.
  EXPECT_TRUE(outline->getSelectedProjectID().isNull());
  EXPECT_TRUE(outline->getSelectedFolderID().isNull());
}

}  // namespace
