#include "Assets.h"
namespace assetgen { std::vector<Job> imageJobs() { return {}; } }
