Source Lines by Language

C
+*.c      C sources

C++ (with the *.h headers, which the profile counts as C++)
+*.cpp    C++ sources
+*.cc
+*.cxx
+*.c++
+*.hpp    C++ headers
+*.hh
+*.hxx
+*.h
