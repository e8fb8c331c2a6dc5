Source Lines by Language
(a file goes by 3 letters of its extension, lower-cased: .java is jav, .C is c)

Ada
+*.ada
+*.adb
+*.ads

Assembly
+*.asm    Intel syntax
+*.s      GNU as, also .S

C
+*.c      also .C

C with embedded SQL
+*.sqc    DB2
+*.pc     Pro*C

C#
+*.cs
+*.csx

C++
+*.cpp
+*.cc
+*.cxx
+*.c++
+*.cppm
+*.inl
+*.ipp
+*.tpp
+*.tcc
+*.h      C and C++ headers
+*.hpp
+*.hh
+*.hxx
+*.h++

awk
+*.awk

Clojure
+*.clj
+*.cljs
+*.cljc
+*.edn

CMake
+*.cmake  (CMakeLists.txt is no .cmake file)

COBOL
+*.cob
+*.cbl
+*.cpy
+*.ccp

Common Lisp
+*.lisp
+*.lsp
+*.cl
+*.asd

CSS
+*.css

D
+*.d
+*.di

Dart
+*.dart

DOS and Windows batch
+*.bat
+*.cmd
+*.btm

Elixir
+*.ex
+*.exs

Emacs Lisp
+*.el

Erlang
+*.erl
+*.hrl
+*.yrl    yecc grammars
+*.xrl    leex grammars

F#
+*.fs
+*.fsi
+*.fsx

Fortran
+*.f      fixed form, also .F
+*.for
+*.ftn
+*.f77
+*.forth  Forth, seen as for
+*.f90    free form
+*.f95
+*.f03
+*.f08
+*.f18

Go
+*.go

Groovy and Gradle
+*.groovy
+*.gvy
+*.gradle
+*.graphql  GraphQL, seen as gra

Haskell
+*.hs

HTML
+*.html
+*.htm
+*.xhtml
+*.xht
+*.shtml

Include files
+*.inc    PHP, C, assembly

Java
+*.java

JavaScript
+*.js
+*.mjs
+*.cjs
+*.jsx

JSON
+*.json
+*.jsonc
+*.json5

Julia
+*.jl

Kotlin
+*.kt
+*.kts

Lua
+*.lua

m4 and autoconf
+*.m4
+*.ac     configure.ac

Makefile fragments
+*.mk     (a Makefile has no extension)
+*.mak
+*.am     automake's Makefile.am

Module definition files
+*.def    also C macro lists

Nim
+*.nim
+*.nims
+*.nimble

Objective-C, MATLAB and Octave
+*.m
+*.mm

OCaml
+*.ml
+*.mli
+*.mll
+*.mly

Pascal and Delphi
+*.pas
+*.pp
+*.dpr
+*.lpr
+*.dpk

Perl
+*.pl
+*.pm
+*.t
+*.pod

PHP
+*.php
+*.php?   .php3 to .php8
+*.phtml

PowerShell
+*.ps1
+*.psm1
+*.psd1

Protocol Buffers, Qt projects and Prolog
+*.proto
+*.pro
+*.properties  seen as pro

Python
+*.py
+*.pyw
+*.pyi
+*.pyx
+*.pxd

R
+*.r

Rexx
+*.rex
+*.rexx
+*.rxj

Ruby
+*.rb
+*.rbw
+*.rake
+*.gemspec
+*.ru

Rust
+*.rs

Scala
+*.scala
+*.sc
+*.scad   OpenSCAD, seen as sca

Scheme and Racket
+*.scm
+*.ss
+*.rkt
+*.sld
+*.sls
+*.sps

SCSS, Sass and Less
+*.scss
+*.sass
+*.less
+*.sas    SAS, seen as sas

Shell
+*.sh
+*.zsh
+*.ksh
+*.csh
+*.tcsh

Solidity
+*.sol

SQL
+*.sql

Swift
+*.swift

Tcl
+*.tcl
+*.tk
+*.itk
+*.exp

Terraform and HCL
+*.tf
+*.tfvars
+*.hcl

TeX and LaTeX
+*.tex
+*.sty
+*.ltx
+*.dtx
+*.styl   Stylus, seen as sty
+*.texi   Texinfo, seen as tex
+*.texinfo

TOML
+*.toml

TypeScript
+*.ts
+*.mts
+*.cts
+*.tsx

VBA and TeX classes
+*.cls

Verilog and SystemVerilog
+*.v
+*.vh
+*.sv
+*.svh

VHDL
+*.vhd
+*.vhdl

Vim script
+*.vim

Visual Basic
+*.vb
+*.vbs
+*.bas
+*.frm
+*.ctl
+*.bash   shell, seen as bas (count with -l sh)

XML
+*.xml
+*.xsd
+*.xsl
+*.xslt
+*.xaml
+*.xul
+*.svg
+*.pom
+*.rss
+*.rdf

yacc and bison
+*.y
+*.yy

YAML
+*.yml
+*.yaml

Zig
+*.zig
