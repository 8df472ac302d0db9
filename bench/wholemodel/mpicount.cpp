// A counter of what each process of a distributed run moves, loaded into the program with
// LD_PRELOAD (count.sh does it): it stands between the program and the MPI library through the
// library's profiling interface and adds up, per process, the messages and bytes sent and
// received, the waits (the first completion test of a wait), the collective operations and
// the positioned file reads and writes with their bytes, the time spent waiting (from the first
// completion test of a wait to its completion) and the time from the start of MPI to its end,
// and the processor time. The busy time of a process is the second less the first. At the end
// each process writes one line into $MPICOUNT_DIR/rank_<process>.txt (default /tmp).
//
// Only what core/exchange/mpi calls is counted. The program itself is not changed, so the
// figures are those of the build under test.
#include <mpi.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Counts {
  long sends = 0, sendBytes = 0, receives = 0, receiveBytes = 0;
  long waits = 0, tests = 0;
  long collectives = 0, collectiveBytes = 0;
  long fileOpens = 0, fileWrites = 0, fileWriteBytes = 0, fileReads = 0, fileReadBytes = 0;
  bool inWait = false; // a test since the last other call: the same wait goes on
  double waitStart = 0.0, waiting = 0.0, start = 0.0; // [s]
};
Counts counts;

long Bytes(int count, MPI_Datatype type) {
  int size = 0;
  PMPI_Type_size(type, &size);
  return static_cast<long>(count) * size;
}

// Any call but a completion test ends the wait before it.
void Other() {
  counts.inWait = false;
}

void Collective(long bytes) {
  Other();
  ++counts.collectives;
  counts.collectiveBytes += bytes;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

} // namespace

extern "C" {

int MPI_Isend(const void* buffer, int count, MPI_Datatype type, int destination, int tag,
              MPI_Comm comm, MPI_Request* request) {
  Other();
  ++counts.sends;
  counts.sendBytes += Bytes(count, type);
  return PMPI_Isend(buffer, count, type, destination, tag, comm, request);
}

int MPI_Irecv(void* buffer, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm,
              MPI_Request* request) {
  Other();
  ++counts.receives;
  counts.receiveBytes += Bytes(count, type);
  return PMPI_Irecv(buffer, count, type, source, tag, comm, request);
}

int MPI_Testall(int count, MPI_Request* requests, int* done, MPI_Status* statuses) {
  ++counts.tests;
  if (!counts.inWait) {
    ++counts.waits;
    counts.inWait = true;
    counts.waitStart = PMPI_Wtime();
  }
  const int result = PMPI_Testall(count, requests, done, statuses);
  if (*done) {
    counts.inWait = false;
    counts.waiting += PMPI_Wtime() - counts.waitStart;
  }
  return result;
}

int MPI_Init_thread(int* argc, char*** argv, int required, int* provided) {
  const int result = PMPI_Init_thread(argc, argv, required, provided);
  counts.start = PMPI_Wtime();
  return result;
}

int MPI_Ibarrier(MPI_Comm comm, MPI_Request* request) {
  Collective(0);
  return PMPI_Ibarrier(comm, request);
}

int MPI_Ibcast(void* buffer, int count, MPI_Datatype type, int root, MPI_Comm comm,
               MPI_Request* request) {
  Collective(Bytes(count, type));
  return PMPI_Ibcast(buffer, count, type, root, comm, request);
}

int MPI_Iallreduce(const void* send, void* receive, int count, MPI_Datatype type, MPI_Op op,
                   MPI_Comm comm, MPI_Request* request) {
  Collective(Bytes(count, type));
  return PMPI_Iallreduce(send, receive, count, type, op, comm, request);
}

int MPI_Ireduce(const void* send, void* receive, int count, MPI_Datatype type, MPI_Op op, int root,
                MPI_Comm comm, MPI_Request* request) {
  Collective(Bytes(count, type));
  return PMPI_Ireduce(send, receive, count, type, op, root, comm, request);
}

int MPI_Igather(const void* send, int sendCount, MPI_Datatype sendType, void* receive,
                int receiveCount, MPI_Datatype receiveType, int root, MPI_Comm comm,
                MPI_Request* request) {
  Collective(Bytes(sendCount, sendType));
  return PMPI_Igather(send, sendCount, sendType, receive, receiveCount, receiveType, root, comm,
                      request);
}

int MPI_Igatherv(const void* send, int sendCount, MPI_Datatype sendType, void* receive,
                 const int* receiveCounts, const int* offsets, MPI_Datatype receiveType, int root,
                 MPI_Comm comm, MPI_Request* request) {
  Collective(Bytes(sendCount, sendType));
  return PMPI_Igatherv(send, sendCount, sendType, receive, receiveCounts, offsets, receiveType,
                       root, comm, request);
}

int MPI_Iallgather(const void* send, int sendCount, MPI_Datatype sendType, void* receive,
                   int receiveCount, MPI_Datatype receiveType, MPI_Comm comm,
                   MPI_Request* request) {
  Collective(Bytes(sendCount, sendType));
  return PMPI_Iallgather(send, sendCount, sendType, receive, receiveCount, receiveType, comm,
                         request);
}

int MPI_File_open(MPI_Comm comm, const char* name, int mode, MPI_Info info, MPI_File* file) {
  Other();
  ++counts.fileOpens;
  return PMPI_File_open(comm, name, mode, info, file);
}

int MPI_File_write_at(MPI_File file, MPI_Offset offset, const void* buffer, int count,
                      MPI_Datatype type, MPI_Status* status) {
  Other();
  ++counts.fileWrites;
  counts.fileWriteBytes += Bytes(count, type);
  return PMPI_File_write_at(file, offset, buffer, count, type, status);
}

int MPI_File_read_at(MPI_File file, MPI_Offset offset, void* buffer, int count, MPI_Datatype type,
                     MPI_Status* status) {
  Other();
  ++counts.fileReads;
  counts.fileReadBytes += Bytes(count, type);
  return PMPI_File_read_at(file, offset, buffer, count, type, status);
}

int MPI_Finalize() {
  int rank = 0;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const char* dir = std::getenv("MPICOUNT_DIR");
  const std::string name =
      std::string(dir ? dir : "/tmp") + "/rank_" + std::to_string(rank) + ".txt";
  if (std::FILE* out = std::fopen(name.c_str(), "w")) {
    const Counts& c = counts;
    std::fprintf(out,
                 "rank %d wall %.3f waiting %.3f user %.2f sys %.2f sends %ld sendbytes %ld "
                 "receives %ld receivebytes "
                 "%ld waits %ld tests %ld collectives %ld collectivebytes %ld fileopens %ld "
                 "filewrites %ld filewritebytes %ld filereads %ld filereadbytes %ld\n",
                 rank, PMPI_Wtime() - counts.start, counts.waiting, Seconds(usage.ru_utime),
                 Seconds(usage.ru_stime), c.sends, c.sendBytes, c.receives, c.receiveBytes, c.waits,
                 c.tests, c.collectives, c.collectiveBytes, c.fileOpens, c.fileWrites,
                 c.fileWriteBytes, c.fileReads, c.fileReadBytes);
    std::fclose(out);
  }
  return PMPI_Finalize();
}

} // extern "C"
