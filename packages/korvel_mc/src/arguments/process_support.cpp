// Boost.Process v2 in header-only mode leaves the environment implementation
// out of its headers; it is compiled in this one unit.
#include <boost/process/v2.hpp>
#include <boost/process/v2/impl/environment.ipp>
