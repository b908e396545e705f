// The cloud project tree: the loaders that read hubs, projects, top folders
// and folder contents from the project and data services, the bounded
// queue their requests go through, and the one controller that attaches the
// nodes and announces every change with "kCDMChangedNotification".
//
// Loading is on demand: `start` loads the hubs and their projects; the
// children of a project or folder are loaded when a view expands or selects
// it (`loadChildren`). Every listing follows its "links" → "next" pages to
// the end. A listing is applied only when all its pages arrived: a failed
// page leaves the tree as it was and posts no change.
//
// Everything runs on the main thread.
#pragma once

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/cloud/HttpRequestAPI.h"
#include "app/cloud/Node.h"

namespace zuzara {

inline constexpr const char kCDMChangedNotification[] = "kCDMChangedNotification";
inline constexpr const char kNoHubFound[] = "kNoHubFound";
// The domain of a listing that failed (transport, status, body, paging).
inline constexpr const char kListingFailed[] = "kListingFailed";

// The change notification: the node added or whose children were replaced;
// null when the project list itself was replaced or the tree's status
// changed.
struct CDMNotification {
  QString name;
  Node::Ptr object;
};

struct CloudError {
  QString domain;
  int code = 0;
  QString message;
};

// GET requests with at most `limit` in flight; the rest wait in order.
class RequestQueue {
 public:
  // Sends one GET and calls back once on the main thread; false when
  // nothing was sent.
  using Sender = std::function<bool(const QString& url, ResponseBlock done)>;
  static constexpr int kDefaultLimit = 4;

  explicit RequestQueue(int limit = kDefaultLimit, Sender sender = {});
  ~RequestQueue();
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // Queues a GET. `done` runs exactly once on the main thread while the
  // receiver lives; a request that could not be sent answers status 0.
  void get(const QString& url, QObject* receiver, ResponseBlock done);
  // Drops the requests not yet sent (no callback follows for them).
  void clear();

  int limit() const { return limit_; }
  int inFlight() const { return inFlight_; }
  int pending() const { return static_cast<int>(pending_.size()); }
  int peakInFlight() const { return peak_; }

 private:
  struct Job {
    QString url;
    QPointer<QObject> receiver;
    ResponseBlock done;
  };
  void pump();
  void finished(const Job& job, const ResponseData& data);

  const int limit_;
  Sender sender_;
  std::deque<Job> pending_;
  int inFlight_ = 0;
  int peak_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// How the loaders report; every operation is optional.
class CDMDelegate {
 public:
  virtual ~CDMDelegate() = default;
  virtual void receivedHub(const QString& hubID, const QString& hubName);
  virtual void receivedProject(const std::shared_ptr<ProjectNode>& project);
  virtual void receivedProjectFolder(const QString& folderID, const QString& projectID, const Node::Ptr& parent);
  // The complete new contents of `parent` follow (once per listing).
  virtual void willReplaceChildren(const Node::Ptr& parent);
  virtual void receivedFolder(const std::shared_ptr<FolderNode>& folder, const Node::Ptr& parent);
  virtual void receivedItem(const std::shared_ptr<ItemNode>& item, const Node::Ptr& parent);
  virtual void onReceivedError(const CloudError* error);
};

// One listing, all its pages, through the queue; subclasses read the
// joined "data" and "included" arrays.
class ListingLoader : public QObject {
  Q_OBJECT
 public:
  // Pages of one listing beyond this are refused as an error.
  static constexpr int kMaxPages = 1000;

  ListingLoader(CDMDelegate* delegate, RequestQueue* queue);
  CDMDelegate* delegate() const { return delegate_; }
  // No delegate call follows; the loader is finished.
  void cancel();
  bool isCancelled() const { return cancelled_; }
  bool hasFailed() const { return failed_; }
  // Called once when the loader is done (success, failure or cancel).
  std::function<void(ListingLoader*)> onFinished;

 protected:
  struct Listing {
    QJsonArray data;
    QJsonArray included;
  };
  // Reads `url` and its next pages; `done` gets the joined listing. On a
  // failure the delegate hears `onReceivedError` and the loader finishes.
  void fetchListing(const QString& url, std::function<void(const Listing&)> done);
  void fail(int code, const QString& message);
  void finish();

 private:
  void requestPage(const QString& url);
  void receivedPage(const QString& url, const ResponseData& response);

  CDMDelegate* delegate_;
  RequestQueue* queue_;
  bool cancelled_ = false;
  bool failed_ = false;
  bool finished_ = false;
  int pages_ = 0;
  QSet<QString> visited_;
  Listing listing_;
  std::function<void(const Listing&)> done_;
};

class HubsLoader : public ListingLoader {
  Q_OBJECT
 public:
  using ListingLoader::ListingLoader;
  // GET project + "/hubs"; every personal hub is reported.
  void fetch();
  void receivedResponse(const Listing& listing);
};

class ProjectsLoader : public ListingLoader {
  Q_OBJECT
 public:
  ProjectsLoader(const QString& hubID, CDMDelegate* delegate, RequestQueue* queue);
  const QString& hubID() const { return hubID_; }
  // GET project + "/hubs/{hub}/projects".
  void fetch();
  void receivedResponse(const Listing& listing);

 private:
  const QString hubID_;
};

class FolderLoader : public ListingLoader {
  Q_OBJECT
 public:
  // For a project: its top folders, then their contents
  // (`fetchProjectRootFolder`).
  static FolderLoader* initWithHubID(const QString& hubID, const QString& projectID, const Node::Ptr& parent,
                                     CDMDelegate* delegate, RequestQueue* queue);
  // For a folder: its contents (`fetchContents`).
  static FolderLoader* initWithProjectID(const QString& projectID, const QString& parentFolderID,
                                         const Node::Ptr& parent, CDMDelegate* delegate, RequestQueue* queue);

  Node::Ptr parent() const { return parent_.lock(); }
  const QString& hubID() const { return hubID_; }
  const QString& projectID() const { return projectID_; }
  const QString& parentFolderID() const { return parentFolderID_; }

  // GET project + "/hubs/{hub}/projects/{project}/topFolders".
  void fetchProjectRootFolder();
  void receivedTopFolderResponse(const Listing& listing);
  // GET data + "/projects/{project}/folders/{folder}/contents".
  void fetchContents();
  void receivedFolderResponse(const QString& folderID, const Listing& listing);

 private:
  FolderLoader(const QString& hubID, const QString& projectID, const QString& parentFolderID, const Node::Ptr& parent,
               CDMDelegate* delegate, RequestQueue* queue);
  void fetchNextFolder();
  void report();

  std::weak_ptr<Node> parent_;
  const QString hubID_;
  const QString projectID_;
  const QString parentFolderID_;
  QStringList folders_;  // the folders whose contents make the children
  QString topFolderID_;
  std::vector<std::pair<QString, Listing>> contents_;
};

class CDMController : public QObject, public CDMDelegate {
  Q_OBJECT
 public:
  enum class TreeStatus { idle, notConfigured, loading, ready, failed, noHub };
  using Selector = std::function<void(const CDMNotification&)>;

  explicit CDMController(UserData& userData, int maxRequestsInFlight = RequestQueue::kDefaultLimit,
                         RequestQueue::Sender sender = {});
  ~CDMController() override;

  // Drops the tree and loads the hubs and their projects.
  void start();
  // Drops the tree without loading.
  void clearProjects();
  // The first node with the identifier: each project, then its subtree.
  Node::Ptr find(const QString& identifier) const;
  // Loads the children again; false when the node is not in the tree.
  bool reloadProject(const QString& projectID);
  bool reloadFolder(const QString& folderID);
  // Loads a project's or folder's children unless they are present or
  // loading; true when a load started.
  bool loadChildren(const Node::Ptr& node);

  // Observers hear "kCDMChangedNotification" until removed or destroyed.
  void addObserver(QObject* observer, Selector selector);
  void removeObserver(QObject* observer);
  void sendChangeNotification(const Node::Ptr& node);

  UserData& userData() const { return userData_; }
  const UserData::ProjectList& projects() const { return *userData_.projects; }
  TreeStatus status() const { return status_; }
  // A line for the views: why the tree is empty or still loading; empty
  // when there is nothing to say.
  QString statusText() const;
  const RequestQueue& requestQueue() const { return queue_; }

  // CDMDelegate
  void receivedHub(const QString& hubID, const QString& hubName) override;
  void receivedProject(const std::shared_ptr<ProjectNode>& project) override;
  void willReplaceChildren(const Node::Ptr& parent) override;
  void receivedFolder(const std::shared_ptr<FolderNode>& folder, const Node::Ptr& parent) override;
  void receivedItem(const std::shared_ptr<ItemNode>& item, const Node::Ptr& parent) override;
  void onReceivedError(const CloudError* error) override;

 private:
  void reset(TreeStatus status);
  void startLoader(ListingLoader* loader, bool topLevel);
  void loaderFinished(ListingLoader* loader);
  void setStatus(TreeStatus status);
  bool reload(const Node::Ptr& node);
  bool startChildrenLoad(const Node::Ptr& node);

  UserData& userData_;
  RequestQueue queue_;
  TreeStatus status_ = TreeStatus::idle;
  bool topLevelFailed_ = false;
  QSet<ListingLoader*> topLevel_;  // hub and project listings running
  QSet<ListingLoader*> loaders_;
  std::map<const Node*, QPointer<ListingLoader>> nodeLoads_;
  std::vector<std::pair<QPointer<QObject>, Selector>> observers_;
};

}  // namespace zuzara
